#pragma once

#include "JINmeaStringParser.h"
#include "JShowNmeaStringParser.h"
#include "NmeaDispatcher.h"

#include <cstddef>
#include <string>

class CLoadState;

// Turns what the receiver sends into facts in the load state. Each received chunk goes two ways:
// byte by byte through the sentence dispatcher (">JI" and ">JSHOW" replies, checksums verified),
// then as a whole through device identification, which looks for version replies, mode replies
// and version banners anywhere in the chunk, inside sentences or not. A version is published
// whole: its text and device type are stored before the firmware is marked known.
//
// Threading: one per load, built on the window's thread before the load starts; OnReceive then
// runs on the load's worker thread only. Not copyable or movable: the dispatcher points at the
// processor's own parsers.
class CCommandProcessor
{
public:
    // pState is not owned; with a null state every chunk is read and nothing is recorded.
    explicit CCommandProcessor(CLoadState* pState);
    CCommandProcessor(const CCommandProcessor&) = delete;
    CCommandProcessor& operator=(const CCommandProcessor&) = delete;
    CCommandProcessor(CCommandProcessor&&) = delete;
    CCommandProcessor& operator=(CCommandProcessor&&) = delete;

    // The receive operation: every byte to the dispatcher, the device's version reply kept whole
    // (also when it comes in several chunks), then Identify on the whole chunk.
    void OnReceive(std::string strChunk);

    // Runs every identification rule, in table order, over the text. Nothing is kept between
    // calls: a banner whose version arrives in the next chunk yields an empty or cut version.
    void Identify(std::string strText);

    const CNmeaDispatcher& GetDispatcher() const { return m_dispatcher; }

    // The longest version reply that is kept; the rest of a longer line is left off.
    static constexpr std::size_t kDeviceReplyLimit = 256;

private:
    // Keeps the device's version reply, from its "$" to its line end, in the state: published as
    // it grows, so that a reply whose end is never read is kept as far as it came.
    void CollectDeviceReply(const std::string& strChunk);
    // After the rules: the first version reply whose model word none of them knows records
    // another product (its version field, and the type CLoadState::kDeviceTypeUnknownModel).
    void IdentifyUnknownModel(const std::string& strText);
    // Stores a version text, the model that gave it and a device type (kept as it is for 0),
    // then marks the firmware known.
    void Publish(const std::string& strVersion, int nDeviceType, const std::string& strModel);

    CLoadState* m_pState;
    std::string m_strReply;  // the version reply being collected
    bool m_bInReply = false; // its line end has not come yet
    CNmeaDispatcher m_dispatcher;
    CJINmeaStringParser m_infoParser;
    CJShowNmeaStringParser m_showParser;
};
