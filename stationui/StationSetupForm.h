#pragma once

#include "RecordSink.h"
#include "StationOptions.h"

#include <memory>
#include <string>
#include <vector>

// One port of the setup's list, with what tells its adapter from the others.
struct SSetupPort
{
    int nCom = 0;        // 0 for a port given by its device path only
    std::string strPath; // its device path
    std::string strName; // "COM7", or the device path
    std::string strUsbPath;
    std::string strSerial;
    std::string strLine; // the list's row: "COM7  USB 1-1.2, serial A1B2C3  (/dev/ttyUSB0)"
    bool bTicked = false;
};

// Where the entries go.
enum class ERecordKind
{
    Default, // the bench's own record (DefaultRecordTarget)
    File,    // a file of lines the operator names
    Server,  // a PostgreSQL server by its URI
};

// The station's setup before its start, whatever window shows it: the ports ticked, the record,
// the labels every entry gets, and the options; checked as tarvold-cli checks them, and turned
// into the station's setup and its open record. Locked while the station runs (the window does
// not let it be changed).
//
// Threading: one thread, the window's.
class CStationSetupForm
{
public:
    // strDefaultRecord: the bench's own record, where Default keeps the entries.
    CStationSetupForm(const SStationOptions& options, std::string strDefaultRecord);

    // The ports present now, each with its identity, ticked as the options named them; the ports
    // named by path that the list does not hold come after, ticked.
    void ListPorts();
    // For tests and a list of the caller's: these ports instead.
    void SetPorts(std::vector<SSetupPort> ports) { m_ports = std::move(ports); }
    std::vector<SSetupPort>& Ports() { return m_ports; }
    const std::vector<SSetupPort>& Ports() const { return m_ports; }

    ERecordKind recordKind = ERecordKind::Default;
    std::string strRecordFile;
    std::string strRecordServer;
    SRecordLabels labels;
    bool bReinstall = false;
    bool bAllPorts = false; // every port, and those that appear later (ticks aside)
    bool bSound = true;     // a failed unit plays the system's warning sound

    const std::string& DefaultRecord() const { return m_strDefaultRecord; }
    // What the record is, as its kind says.
    std::string RecordTarget() const;
    // "" when the station may start; else what to change, in words.
    std::string Check() const;
    // The record made and opened as tarvold-cli opens it (the default's folder made first), its
    // entries given the labels; null with strError when it cannot be written.
    std::unique_ptr<cRecordSink> OpenRecord(std::string& strError) const;
    // The station's setup from the ports ticked.
    SStationSetup StationSetup() const;

private:
    SStationOptions m_options;
    std::string m_strDefaultRecord;
    std::vector<SSetupPort> m_ports;
};

// The bench's own record when none is named: a file of JSON lines in the user's data folder.
std::string DefaultRecordTarget();
