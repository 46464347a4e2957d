#include "OpenErrorText.h"

#include <gtest/gtest.h>

namespace
{
// Each reason a port does not open gets its own explanation and what to do about it.
TEST(OpenErrorText, SaysWhyAndWhatToDo)
{
    struct
    {
        SOpenError error;
        int nPort;
        std::vector<std::string> mustSay;
    } const cases[] = {
        {{EOpenError::Busy, 16, "Device or resource busy", "/dev/ttyUSB0"},
         3,
         {"COM3 (/dev/ttyUSB0)", "another program"}},
        {{EOpenError::PermissionDenied, 13, "Permission denied", "/dev/ttyS0"},
         1,
         {"Permission denied", "COM1 (/dev/ttyS0)", "dialout"}},
        {{EOpenError::NoSuchPort, 0, "", ""}, 9, {"There is no COM9", "plugged in"}},
        {{EOpenError::NoSuchPort, 2, "No such file or directory", "/dev/ttyUSB1"},
         4,
         {"COM4 (/dev/ttyUSB1)", "No such file or directory", "plugged in"}},
        {{EOpenError::NotSerial, 25, "Inappropriate ioctl for device", "/dev/null"},
         5,
         {"not a serial port", "Inappropriate ioctl"}},
        {{EOpenError::Other, 5, "Input/output error", "/dev/ttyACM0"},
         0,
         {"/dev/ttyACM0", "Input/output error"}},
    };
    for (const auto& c : cases)
    {
        const std::string text = DescribeOpenError(c.error, c.nPort);
        for (const std::string& part : c.mustSay)
        {
            EXPECT_NE(text.find(part), std::string::npos)
                << "'" << text << "' lacks '" << part << "'";
        }
    }
}
} // namespace
