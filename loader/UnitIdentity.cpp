#include "UnitIdentity.h"

#include <algorithm>

bool SUnitIdentity::IsDevice(const std::string& strAnsweredModel,
                             const std::string& strVersion) const
{
    return strAnsweredModel == strModel &&
           std::find(versions.begin(), versions.end(), strVersion) != versions.end();
}

bool SUnitIdentity::IsReceiver(const std::string& strInfo) const
{
    return strReceiverInfo.empty() || strInfo == strReceiverInfo;
}
