#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// A unit's last record, the one that is kept: what was there, what was done to it and how it
// ended. Texts from the unit (the receiver's reply, the model, the versions) are kept
// as they came; the record's writer escapes them for its form.
struct SUnitEntry
{
    // What identifies the entry on its own, given by the record when it first writes it.
    std::string strRecordId; // a random UUID (version 4)
    unsigned nSeq = 0;       // the entry's number within this station's run, from 1
    std::string strStation;  // the bench's name (--station-name, or the host name)
    std::chrono::system_clock::time_point start; // the port's first question to this unit
    std::chrono::system_clock::time_point end;   // its entry was written
    std::string strPort;          // its COM name ("COM7"); "" for a device path without one
    std::string strDevice;        // the device path the port was opened at
    unsigned nUnit = 0;           // the port's units, counted from 1
    std::string strReceiverInfo;  // the receiver's information reply (its fields, as sent)
    char cReceiverPort = '\0';    // the receiver port the PC is on ('A'..'U'); '\0' unknown
    int nReceiverRate = 0;        // the rate the receiver answered at (0: never found)
    std::string strModel;         // the device's model word ("" when it never answered)
    std::string strVersionBefore; // the version it answered with before the load
    std::string strVersionAfter;  // the version it confirmed after it ("" not confirmed)
    int nResult = 0;              // on the exit table's scale
    std::string strResult;        // the result in words
    bool bPassed = false;         // updated and confirmed, or already current
    std::uint32_t nBytesSent = 0; // image bytes handed to the port
    double dDurationSeconds = 0;  // from the first question to the entry
    std::string strImageSha256;   // of the image this tool carries
    std::string strToolVersion;
    std::string strUsbPath;       // the adapter's USB path ("" on-board, a pseudo-terminal)
    std::string strAdapterSerial; // the adapter's serial number ("" when it reports none)
    std::string strDeviceReply;   // the device's whole version reply, as it came
    std::string strOperator;      // who ran the bench ("" when not given)
    std::string strWorkOrder;     // the work order or lot ("" when not given)
};

// What the bench gives every entry it keeps: its name, and who ran it for which order.
struct SRecordLabels
{
    std::string strStation;   // --station-name, or the host name
    std::string strOperator;  // --operator
    std::string strWorkOrder; // --work-order
};

// The version of the record's form that these entries are written in.
inline constexpr int kRecordSchema = 3;

// A time as ISO 8601 in UTC, to the millisecond: "2026-12-17T10:31:05.123Z".
std::string FormatUtc(std::chrono::system_clock::time_point time);
