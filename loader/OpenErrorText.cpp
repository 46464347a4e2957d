#include "OpenErrorText.h"

namespace
{
std::string PortName(const SOpenError& error, int nPort)
{
    std::string name = nPort > 0 ? "COM" + std::to_string(nPort) : std::string("The port");
    if (!error.strDevicePath.empty())
    {
        name += nPort > 0 ? " (" + error.strDevicePath + ")" : " " + error.strDevicePath;
    }
    return name;
}

std::string WithOsText(const SOpenError& error)
{
    return error.strOsText.empty() ? std::string() : " (" + error.strOsText + ")";
}
} // namespace

std::string DescribeOpenError(const SOpenError& error, int nPort)
{
    const std::string name = PortName(error, nPort);
    switch (error.kind)
    {
    case EOpenError::Busy:
        return name + " is held by another program. Close that program, then press Load again.";
    case EOpenError::NoSuchPort:
        if (error.strDevicePath.empty())
        {
            return "There is no COM" + std::to_string(nPort) +
                   " on this PC. Check that the serial adapter is plugged in and pick the port "
                   "again.";
        }
        return name + " is not there" + WithOsText(error) +
               ". Check that the serial adapter is plugged in and pick the port again.";
    case EOpenError::PermissionDenied:
        return "Permission denied: you may not use " + name +
               ". Add yourself to the dialout group (sudo usermod -aG dialout $USER), log out and "
               "in again, then press Load.";
    case EOpenError::NotSerial:
        return name + " is not a serial port" + WithOsText(error) + ".";
    case EOpenError::Other:
        return name + " could not be opened" + WithOsText(error) + ".";
    case EOpenError::None:
        break;
    }
    return name + " could not be opened.";
}
