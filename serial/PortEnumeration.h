#pragma once

#include "SerInfo.h"

#include <string>
#include <vector>

// Appends one record per present serial port, in ascending port number (equal numbers keep the
// order in which they were found). Does not empty the array first.
void BuildPortList(std::vector<SSerInfo>& ports);

// Empties both lists and fills them with the port number and the description of every present
// port that has a COM name; entry i of both belongs to one port. False when the platform's
// enumeration could not run (both lists empty then).
bool QueryPortDevices(std::vector<unsigned>& portNumbers, std::vector<std::string>& descriptions);

// Not empty, and decimal digits only.
bool IsDigitsOnly(const std::string& strText);
