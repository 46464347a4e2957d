#pragma once

#include "UnitEntry.h"

#include <chrono>
#include <string>

// A unit updated and confirmed on COM7 on 2026-12-17, with every field given; each test puts in
// the texts it means to carry through its form (quotes, separators, control bytes).
inline SUnitEntry SampleEntry()
{
    using namespace std::chrono;
    SUnitEntry entry;
    // 2026-12-17T10:31:05.123Z
    entry.start = system_clock::time_point(sys_days(year{2026} / 12 / 17) + hours(10) +
                                           minutes(31) + seconds(5) + milliseconds(123));
    entry.end = entry.start + seconds(400);
    entry.strPort = "COM7";
    entry.strDevice = "/dev/ttyUSB0";
    entry.nUnit = 3;
    entry.cReceiverPort = 'A';
    entry.nReceiverRate = 57600;
    entry.strModel = "TOLVAN_N2K";
    entry.strVersionBefore = "1.6.0";
    entry.strVersionAfter = "1.6.2";
    entry.nResult = 0;
    entry.strResult = "update complete, confirmed";
    entry.bPassed = true;
    entry.nBytesSent = 395839;
    entry.dDurationSeconds = 400.25;
    entry.strImageSha256 = std::string(64, 'a');
    entry.strToolVersion = "1.32";
    entry.strUsbPath = "pci-0000:00:14.0-usb-0:2:1.0-port0";
    entry.strAdapterSerial = "A10K";
    return entry;
}
