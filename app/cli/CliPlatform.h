#pragma once

#include <cstdio>
#include <string>

// The few things tarvold-cli asks of the operating system beyond the serial port.
//
// Threading: any thread.

// Whether the stream is a terminal (a person may be asked, the display may be redrawn).
bool IsTerminal(std::FILE* pStream);

// The size of the terminal that the stream writes to, in columns and rows; 0 and 0 when it is no
// terminal or the system does not say. Read afresh on each call, so that a view follows a resize.
struct STerminalSize
{
    int nColumns = 0;
    int nRows = 0;
};
STerminalSize TerminalSize(std::FILE* pStream);

// Opens the trace file for writing, or says why it cannot be: a file that cannot take a line
// (a full device) or a pipe that nobody reads is refused at once rather than discovered later,
// and a write to the file never blocks the load. Null with strError set on failure.
std::FILE* OpenTraceFile(const std::string& strPath, std::string& strError);

// This machine's name on the network (its host name), "" when the system does not give one: the
// name a station's entries carry when the bench is not named.
std::string HostName();

// Why the port list is empty although the PC may have ports, when the reason is this program's
// own setting: on Linux, a port map folder (TARVOLD_PORTS) that does not exist or cannot be read.
// Empty when there is nothing to say.
std::string DescribePortMapProblem();

// The help text's words for this system: how ports are named and found (the end of --help), and
// an example device path for --port.
const char* PortHelpText();
const char* DevicePathExample();
