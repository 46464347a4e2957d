#include "OpenErrorText.h"

#include <gtest/gtest.h>

namespace
{
// The holder and the advice have defaults, as a failure may carry neither; a case with advice
// alone passes an empty holder to reach the last argument.
SOpenError Error(EOpenError kind, const std::string& strOsText, const std::string& strPath,
                 const std::string& strHolder = "", const std::string& strAdvice = "")
{
    SOpenError error;
    error.kind = kind;
    error.strOsText = strOsText;
    error.strDevicePath = strPath;
    error.strHolder = strHolder;
    error.strAdvice = strAdvice;
    return error;
}

SOpenError HeldHere(SOpenError error)
{
    error.bHeldHere = true;
    return error;
}

// Each reason a port does not open gets its own explanation and what to do about it, in words
// that suit both front ends.
TEST(OpenErrorText, SaysWhyAndWhatToDo)
{
    struct
    {
        SOpenError error;
        int nPort;
        std::vector<std::string> mustSay;
    } const cases[] = {
        {Error(EOpenError::Busy, "Device or resource busy", "/dev/ttyUSB0"),
         3,
         {"COM3 (/dev/ttyUSB0) is in use by another program.", "Close that program"}},
        {Error(EOpenError::Busy, "", "/dev/ttyUSB0", "held by minicom, pid 4711"),
         3,
         {"in use by another program (held by minicom, pid 4711)."}},
        {Error(EOpenError::PermissionDenied, "Permission denied", "/dev/ttyS0", "",
               "Add yourself to the dialout group."),
         1,
         {"Permission denied: you may not use COM1 (/dev/ttyS0).",
          "Add yourself to the dialout group."}},
        {Error(EOpenError::PermissionDenied, "Permission denied", "/dev/ttyS0"),
         0,
         {"you may not use /dev/ttyS0."}},
        {Error(EOpenError::NoSuchPort, "", ""), 9, {"There is no COM9", "plugged in"}},
        {Error(EOpenError::NoSuchPort, "No such file or directory", "/dev/ttyUSB1"),
         4,
         {"COM4 (/dev/ttyUSB1) is not there", "No such file or directory", "plugged in"}},
        {Error(EOpenError::NotSerial, "Inappropriate ioctl for device", "/dev/null"),
         5,
         {"not a serial port", "Inappropriate ioctl"}},
        // This very process is never another program.
        {HeldHere(Error(EOpenError::Busy, "", "/dev/ttyUSB0", "held by this program itself")),
         3,
         {"COM3 (/dev/ttyUSB0) is open already in this program", "Give each device once."}},
        // COM n's own device name adds nothing to the message.
        {Error(EOpenError::Busy, "Access is denied.", "\\\\.\\COM7"),
         7,
         {"COM7 is in use by another program."}},
        {Error(EOpenError::Other, "Input/output error", "/dev/ttyACM0"),
         0,
         {"/dev/ttyACM0 could not be opened", "Input/output error"}},
    };
    for (const auto& c : cases)
    {
        const std::string text = DescribeOpenError(c.error, c.nPort);
        for (const std::string& part : c.mustSay)
        {
            EXPECT_NE(text.find(part), std::string::npos)
                << "'" << text << "' lacks '" << part << "'";
        }
        // The texts serve the dialog and the command line alike.
        EXPECT_EQ(text.find("Load"), std::string::npos) << text;
        EXPECT_EQ(text.find("The port"), std::string::npos) << text;
    }
}
} // namespace
