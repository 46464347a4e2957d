// The resource table on Windows: the program's own resources, compiled from the edition's .rc
// file into the executable (see tarvold_add_edition_resources in res/CMakeLists.txt).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// <windows.h> names FindResourceA/W FindResource; the table's own function keeps its name.
#undef FindResource

#include "ResourceTable.h"

#include <string>

namespace
{
// The resource compiler stores type names in capitals and FindResourceA folds the name it is
// given to them; a name with small letters would find a resource the table does not hold under
// that name (the table's lookup is exact, as on every platform).
bool HasSmallLetters(std::string_view type)
{
    for (char c : type)
    {
        if (c >= 'a' && c <= 'z')
        {
            return true;
        }
    }
    return false;
}
} // namespace

bool FindResource(std::string_view type, unsigned short nId, SResource& resource)
{
    resource = {};
    if (type.empty() || HasSmallLetters(type))
    {
        return false;
    }
    const std::string strType(type);
    // The executable that runs, not a DLL that may have been loaded into it.
    const HMODULE hModule = ::GetModuleHandleA(nullptr);
    const HRSRC hInfo = ::FindResourceA(hModule, MAKEINTRESOURCEA(nId), strType.c_str());
    if (hInfo == nullptr)
    {
        return false;
    }
    const DWORD nSize = ::SizeofResource(hModule, hInfo);
    const HGLOBAL hData = ::LoadResource(hModule, hInfo);
    const void* pData = hData != nullptr ? ::LockResource(hData) : nullptr;
    if (pData == nullptr)
    {
        return false;
    }
    // Mapped with the executable: read-only, and there as long as the process.
    resource.pData = static_cast<const unsigned char*>(pData);
    resource.nSize = nSize;
    return true;
}
