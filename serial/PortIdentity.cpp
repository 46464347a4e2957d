#include "PortIdentity.h"

std::string CPortIdentity::Describe(const SPortIdentity& identity)
{
    std::string strText;
    const auto add = [&strText](const char* pszLabel, const std::string& strValue) {
        if (!strValue.empty())
        {
            strText += (strText.empty() ? "" : ", ") + std::string(pszLabel) + " " + strValue;
        }
    };
    add("usb", identity.strUsbPath);
    add("serial", identity.strAdapterSerial);
    if (identity.strUsbPath.empty())
    {
        add("device", identity.strInstance);
    }
    return strText;
}
