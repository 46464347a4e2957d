#include "PortBinding.h"

#include "PortMap.h"

#include <utility>

CPortBinding::CPortBinding(int nCom, std::string strPath)
    : m_nCom(nCom)
    , m_strPath(std::move(strPath))
{
}

std::string CPortBinding::Unbound() const
{
    return m_strPath.empty() ? ResolveComPort(m_nCom) : m_strPath;
}

std::string CPortBinding::Resolve()
{
    if (m_bBound && m_identity.IsKnown())
    {
        const std::string strFound = CPortIdentity::Find(m_identity);
        m_strOpenPath =
            strFound.empty() ? std::string() : CPortIdentity::StablePath(m_identity, strFound);
        return strFound;
    }
    const std::string strDevice = Unbound();
    if (!strDevice.empty())
    {
        // Bound once the device says who it is; until then (a link whose device is gone, a
        // device without an identity) the COM number or path is all there is.
        m_identity = CPortIdentity::Of(strDevice);
        m_bBound = m_identity.IsKnown();
    }
    m_strOpenPath = m_bBound ? CPortIdentity::StablePath(m_identity, strDevice) : strDevice;
    return strDevice;
}
