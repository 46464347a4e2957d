#pragma once

#include "RecordSink.h"

#include <memory>
#include <string>

// The sink that --log's argument names, for the bench strStation: a .jsonl or .csv file (any
// case) is a file of lines. Null for a name that no sink takes. The sink is not opened yet.
std::unique_ptr<cRecordSink> MakeRecordSink(const std::string& strTarget,
                                            std::string strStation = {});
