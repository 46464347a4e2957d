// The port list on Windows: the present devices of the "Ports" class, through the setup API
// (SETUPAPI.DLL, loaded at run time and its functions looked up by name).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <setupapi.h>

#include "PortEnumeration.h"
#include "PortMap.h"
#include "PortsClass.h"
#include "Utf16.h"

#include <atomic>

namespace
{
// The setup class of serial and parallel ports ("Ports (COM & LPT)" in Device Manager).
constexpr GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

using FnGetClassDevs = HDEVINFO(WINAPI*)(const GUID*, PCWSTR, HWND, DWORD);
using FnEnumDeviceInfo = BOOL(WINAPI*)(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
using FnOpenDevRegKey = HKEY(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, DWORD, DWORD, REGSAM);
using FnGetDeviceRegistryProperty = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE,
                                                  DWORD, PDWORD);
using FnDestroyDeviceInfoList = BOOL(WINAPI*)(HDEVINFO);
using FnGetDeviceInstanceId = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, PWSTR, DWORD, PDWORD);

// SPDRP_LOCATION_PATHS, which older mingw headers lack.
constexpr DWORD kLocationPaths = 0x23;

// A function of the loaded library by name; the detour through the plain function pointer type
// is the one cast between function types that says "any".
template <typename TFunction>
TFunction Lookup(HMODULE hModule, const char* pszName)
{
    return reinterpret_cast<TFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(hModule, pszName)));
}

// A string value or property as read into a buffer of wide characters: up to its first NUL.
std::string WideBufferText(const wchar_t* pszBuffer, std::size_t nChars)
{
    std::size_t nLength = 0;
    while (nLength < nChars && pszBuffer[nLength] != L'\0')
    {
        ++nLength;
    }
    return WideToUtf8(std::wstring_view(pszBuffer, nLength));
}

std::atomic<PortsClassSource> g_pSource{&ReadPortsClass};
} // namespace

bool ReadPortsClass(std::vector<SPortsClassDevice>& devices)
{
    devices.clear();
    const HMODULE hSetupApi = ::LoadLibraryA("SETUPAPI.DLL");
    if (hSetupApi == nullptr)
    {
        return false;
    }
    const auto pGetClassDevs = Lookup<FnGetClassDevs>(hSetupApi, "SetupDiGetClassDevsW");
    const auto pEnumDeviceInfo = Lookup<FnEnumDeviceInfo>(hSetupApi, "SetupDiEnumDeviceInfo");
    const auto pOpenDevRegKey = Lookup<FnOpenDevRegKey>(hSetupApi, "SetupDiOpenDevRegKey");
    const auto pGetProperty =
        Lookup<FnGetDeviceRegistryProperty>(hSetupApi, "SetupDiGetDeviceRegistryPropertyW");
    const auto pDestroyList =
        Lookup<FnDestroyDeviceInfoList>(hSetupApi, "SetupDiDestroyDeviceInfoList");
    // Only for the device's identity: a setup API without it still lists the ports.
    const auto pGetInstanceId =
        Lookup<FnGetDeviceInstanceId>(hSetupApi, "SetupDiGetDeviceInstanceIdW");
    bool bOk = false;
    if (pGetClassDevs != nullptr && pEnumDeviceInfo != nullptr && pOpenDevRegKey != nullptr &&
        pGetProperty != nullptr && pDestroyList != nullptr)
    {
        const HDEVINFO hDevices = pGetClassDevs(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
        if (hDevices != INVALID_HANDLE_VALUE)
        {
            bOk = true;
            SP_DEVINFO_DATA info{};
            info.cbSize = sizeof info;
            for (DWORD nIndex = 0; pEnumDeviceInfo(hDevices, nIndex, &info) != 0; ++nIndex)
            {
                SPortsClassDevice device;
                const HKEY hKey =
                    pOpenDevRegKey(hDevices, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
                if (hKey == INVALID_HANDLE_VALUE || hKey == nullptr)
                {
                    continue; // no settings key: no port name to open it by
                }
                wchar_t name[64] = {};
                DWORD nType = 0;
                DWORD nSize = sizeof name - sizeof(wchar_t); // room for a NUL behind the value
                if (::RegQueryValueExW(hKey, L"PortName", nullptr, &nType,
                                       reinterpret_cast<BYTE*>(name), &nSize) == ERROR_SUCCESS &&
                    nType == REG_SZ)
                {
                    device.strPortName = WideBufferText(name, nSize / sizeof(wchar_t));
                }
                ::RegCloseKey(hKey);
                wchar_t description[256] = {};
                DWORD nPropertyType = 0;
                if (pGetProperty(hDevices, &info, SPDRP_DEVICEDESC, &nPropertyType,
                                 reinterpret_cast<BYTE*>(description),
                                 sizeof description - sizeof(wchar_t), nullptr) != 0)
                {
                    device.strDescription = WideBufferText(description, 255);
                }
                wchar_t instance[512] = {};
                if (pGetInstanceId != nullptr &&
                    pGetInstanceId(hDevices, &info, instance, 511, nullptr) != 0)
                {
                    device.strInstance = WideBufferText(instance, 511);
                }
                // A list of texts (the first is the whole path from the root bus), or one text.
                wchar_t location[512] = {};
                if (pGetProperty(hDevices, &info, kLocationPaths, &nPropertyType,
                                 reinterpret_cast<BYTE*>(location),
                                 sizeof location - 2 * sizeof(wchar_t), nullptr) != 0 ||
                    pGetProperty(hDevices, &info, SPDRP_LOCATION_INFORMATION, &nPropertyType,
                                 reinterpret_cast<BYTE*>(location),
                                 sizeof location - sizeof(wchar_t), nullptr) != 0)
                {
                    device.strLocation = WideBufferText(location, 511);
                }
                devices.push_back(device);
            }
            pDestroyList(hDevices);
        }
    }
    ::FreeLibrary(hSetupApi);
    return bOk;
}

std::vector<SPortDevice> SelectComPorts(const std::vector<SPortsClassDevice>& devices)
{
    std::vector<SPortDevice> ports;
    for (const SPortsClassDevice& device : devices)
    {
        int nPort = 0;
        if (!ParseComName(device.strPortName, nPort) || nPort <= 0)
        {
            continue; // a printer port, or a name that opens no \\.\COMn
        }
        SPortDevice port;
        port.nPort = static_cast<unsigned>(nPort);
        port.strDescription = device.strDescription.empty() ? "Serial port" : device.strDescription;
        port.strDevicePath = ResolveComPort(nPort);
        ports.push_back(port);
    }
    return ports;
}

PortsClassSource SetPortsClassSource(PortsClassSource pSource)
{
    return g_pSource.exchange(pSource != nullptr ? pSource : &ReadPortsClass);
}

bool QueryPortsClass(std::vector<SPortsClassDevice>& devices)
{
    return g_pSource.load()(devices);
}

bool QueryPresentPorts(std::vector<SPortDevice>& devices)
{
    devices.clear();
    std::vector<SPortsClassDevice> found;
    if (!QueryPortsClass(found))
    {
        return false;
    }
    devices = SelectComPorts(found);
    return true;
}
