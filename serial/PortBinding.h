#pragma once

#include "PortIdentity.h"

#include <string>

// A port bound to the device it opened first, so that it is never served by another one: an
// adapter that went away is looked for again under its identity only, wherever it comes back
// (another node, another COM number). A device without a known identity (an on-board port, a
// pseudo-terminal) keeps its COM number or path, which never move to another device either
// (PortMap.h).
//
// Threading: one thread (the port's).
class CPortBinding
{
public:
    // nCom: the COM number (0 when strPath gives the device).
    CPortBinding(int nCom, std::string strPath);

    // The device to open now, or "" when the bound device is away. The first call that finds
    // the device with a known identity binds it; until then, the COM number's device or the
    // path ("" when the map has no such port).
    std::string Resolve();

    // Where the device that the last Resolve found is opened (PortIdentity.h: StablePath), so
    // that every reopen within one conversation reaches that device or none.
    const std::string& GetOpenPath() const { return m_strOpenPath; }
    bool IsBound() const { return m_bBound; }
    const SPortIdentity& GetIdentity() const { return m_identity; }

private:
    std::string Unbound() const;

    const int m_nCom;
    const std::string m_strPath;
    bool m_bBound = false;
    SPortIdentity m_identity;
    std::string m_strOpenPath;
};
