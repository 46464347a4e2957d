/*
 * Makes a FIFO that nobody reads and pairs three unusable paths with their reasons.
 */
#include "TraceRefusals.h"

#include <sys/stat.h>

std::vector<STraceRefusal> RefusedTracePaths(const std::string& strDir)
{
    const std::string strFifo = strDir + "/fifo";
    // This also fails when the FIFO already exists; the list is then empty.
    if (::mkfifo(strFifo.c_str(), 0600) != 0)
    {
        return {};
    }
    return {
        {"/dev/full", "No space left"},
        {strFifo, "no program reads it"},
        {strDir + "/no-such-folder/trace.txt", "No such file"},
    };
}
