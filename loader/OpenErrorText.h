#pragma once

#include "CommDev2.h"

#include <string>

// Says why a port did not open and what the technician can do about it, in one line for the
// second line of the "Comport in Use!" box.
std::string DescribeOpenError(const SOpenError& error, int nPort);
