#pragma once

#include "Station.h"
#include "UnitEntry.h"

#include <string>
#include <vector>

// Where the station window keeps its units' entries.
enum class ERecordPlace
{
    Database, // the bench's own database, in its usual place
    File,     // a file of lines (.jsonl, .csv) or a database file the operator names
    Server,   // a PostgreSQL URI shared by many benches
};

// What the station window's setup holds: the ports, the record, the labels of every entry and how
// the units are treated. The command line fills it; the setup shows it and lets the operator
// change it until Start.
struct SStationSettings
{
    std::vector<int> comPorts;            // every COM number ticked, in the list's order
    std::vector<std::string> devicePaths; // every device path given (--port PATH)
    bool bAllPorts = false;               // every port of the list, and those that appear later
    ERecordPlace recordPlace = ERecordPlace::Database;
    std::string strRecordFile; // ERecordPlace::File
    std::string strServer;     // ERecordPlace::Server
    SRecordLabels labels;      // strStation "": the host name
    bool bReinstall = false;
    bool bSound = true; // a failed unit flashes its tile and plays the warning sound
};

// The bench's default database.
std::string DefaultDatabasePath();

// The record's target as --log would name it.
std::string RecordTarget(const SStationSettings& settings);

// "" when the station can start with these settings; else what is wrong and what to do, checked
// as tarvold-cli checks --log.
std::string CheckSettings(const SStationSettings& settings);

SStationSetup SetupOf(const SStationSettings& settings);
