#include "TraceRefusals.h"

std::vector<STraceRefusal> RefusedTracePaths(const std::string& strDir)
{
    return {
        // A named pipe that no program serves.
        {"\\\\.\\pipe\\tarvold-trace-nobody-reads", "no program reads it"},
        // The system's own words differ between Windows ("cannot find the path", "Access is
        // denied") and wine ("Path not found", "Access denied").
        {strDir + "\\no-such-folder\\trace.txt", "ath"},
        {strDir, "ccess"}, // a folder is no file
    };
}
