#include "OpenErrorText.h"

namespace
{
// "COM3 (/dev/ttyUSB0)", or the device alone when no COM number was given.
std::string PortName(const SOpenError& error, int nPort)
{
    if (nPort <= 0)
    {
        return error.strDevicePath.empty() ? std::string("the port") : error.strDevicePath;
    }
    std::string name = "COM" + std::to_string(nPort);
    // Where COM n is its own device name ("\\.\COMn" on Windows) the path says nothing more.
    if (!error.strDevicePath.empty() && error.strDevicePath != "\\\\.\\" + name)
    {
        name += " (" + error.strDevicePath + ")";
    }
    return name;
}

std::string WithOsText(const SOpenError& error)
{
    // The leading space lets callers append the result directly; without system text the sentence
    // closes with no empty brackets.
    return error.strOsText.empty() ? std::string() : " (" + error.strOsText + ")";
}

// Changes only a first letter from a to z: "the port" opens a sentence as "The port", while "COM3"
// and "/dev/ttyUSB0" stay as they are.
std::string Capitalised(std::string strText)
{
    if (!strText.empty() && strText[0] >= 'a' && strText[0] <= 'z')
    {
        strText[0] = static_cast<char>(strText[0] - 'a' + 'A');
    }
    return strText;
}
} // namespace

std::string DescribeOpenError(const SOpenError& error, int nPort)
{
    const std::string name = PortName(error, nPort);
    std::string strText;
    switch (error.kind)
    {
    case EOpenError::Busy:
        if (error.bHeldHere)
        {
            strText = Capitalised(name) +
                      " is open already in this program, under another name of the same device. "
                      "Give each device once.";
            break;
        }
        strText = Capitalised(name) + " is in use by another program" +
                  (error.strHolder.empty() ? std::string() : " (" + error.strHolder + ")") +
                  ". Close that program, then try again.";
        break;
    case EOpenError::NoSuchPort:
        strText = error.strDevicePath.empty()
                      ? "There is no COM" + std::to_string(nPort) + " on this PC."
                      : Capitalised(name) + " is not there" + WithOsText(error) + ".";
        if (error.strAdvice.empty())
        {
            strText += " Check that the serial adapter is plugged in and that this is its port, "
                       "then try again.";
        }
        break;
    case EOpenError::PermissionDenied:
        strText = "Permission denied: you may not use " + name + ".";
        break;
    case EOpenError::NotSerial:
        strText = Capitalised(name) + " is not a serial port" + WithOsText(error) + ".";
        break;
    case EOpenError::Other:
    case EOpenError::None:
        strText = Capitalised(name) + " could not be opened" + WithOsText(error) + ".";
        break;
    }
    if (!error.strAdvice.empty())
    {
        strText += " " + error.strAdvice;
    }
    return strText;
}
