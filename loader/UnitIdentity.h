#pragma once

#include <string>
#include <vector>

// What tells a unit on a production bench from the one that takes its place on the fixture: the
// information reply of its receiver, and its device's model word with the versions it may answer
// with (before its load, and after it). A newcomer answers with another model word, a version
// this unit never had, or through another receiver: its serial number is in that reply.
struct SUnitIdentity
{
    std::string strReceiverInfo;       // as the receiver answered "$JI" ("" not known)
    std::string strModel;              // the device's model word ("" never answered)
    std::vector<std::string> versions; // the versions it may answer with

    // Whether a version reply with this model word and version may come from this unit's device.
    bool IsDevice(const std::string& strAnsweredModel, const std::string& strVersion) const;
    // Whether an information reply may come from this unit's receiver.
    bool IsReceiver(const std::string& strInfo) const;
};
