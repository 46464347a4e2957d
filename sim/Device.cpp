/*
 * Simulates a device on a serial line whose state decides who reads the incoming bytes: OnBytes
 * gathers command lines while Running, passes bytes to a CHexLoader while in Loader, and drops
 * them while Restarting. A finished stream goes through TakeVerdict, which records the result and
 * either schedules Restart or sets up a fresh loader. Answers and the restart are timed effects in
 * CWorld, registered under this object's owner number so that the destructor can cancel them.
 * Output leaves through m_fnOutput, which is checked before each call because it may not be set.
 */
#include "Device.h"

#include "Decimal.h"

namespace tsim
{

namespace
{

constexpr std::size_t kMaxCommandLine = 256;

// "$JAPPTRANSFER" alone or followed by ',' and anything: the size in decimal digits (not
// recorded when it does not fit 64 bits), and whatever a sender appends to it.
bool IsLoaderEntry(const std::string& strLine, std::optional<std::uint64_t>& nSize)
{
    static const std::string kWord = "$JAPPTRANSFER";
    nSize.reset();
    if (strLine.compare(0, kWord.size(), kWord) != 0)
    {
        return false;
    }
    if (strLine.size() == kWord.size())
    {
        return true;
    }
    if (strLine[kWord.size()] != ',')
    {
        return false;
    }
    const std::string_view strRest = std::string_view(strLine).substr(kWord.size() + 1);
    // Only the leading digits count: "48000,x" gives 48000. With no digits after the comma the
    // size stays empty, yet the line still enters the loader.
    nSize = ParseDecimal(strRest.substr(0, strRest.find_first_not_of("0123456789")));
    return true;
}

} // namespace

CDevice::CDevice(CWorld& world, const SSimOptions& options)
    : m_world(world)
    , m_nOwner(world.NewOwner())
    , m_strModel(options.strModel)
    , m_strStartVersion(options.strVersion)
    , m_strVersion(options.strVersion)
    , m_strNewVersion(options.strNewVersion)
    , m_bSerialMode(options.bSerialMode)
    , m_bSilent(options.bSilent)
    , m_nVersionAfter(options.nVersionAfter)
    , m_eAfterUpdate(options.eAfterUpdate)
{
}

CDevice::~CDevice()
{
    // The pending effects capture this, so they must not outlive the object.
    m_world.Cancel(m_nOwner);
}

void CDevice::OnBytes(std::string_view bytes)
{
    // Counts every byte that arrives, including those a restarting device then ignores.
    m_nBytesHeard += bytes.size();
    std::size_t i = 0;
    while (i < bytes.size())
    {
        switch (m_eState)
        {
        case EState::Restarting:
            return; // a restarting device hears nothing
        case EState::Loader:
            // Feed returns how many bytes it took. The loop offers the rest to whatever state
            // follows, so bytes behind a bad verdict go to the fresh loader in the same call.
            i += m_pLoader->Feed(bytes.substr(i), m_world.Now());
            if (m_pLoader->Finished())
            {
                TakeVerdict();
            }
            break;
        case EState::Running: {
            const char c = bytes[i++];
            // Either character ends a line; the second one of a CR LF pair finds m_strLine empty
            // and does nothing.
            if (c == '\r' || c == '\n')
            {
                if (!m_strLine.empty())
                {
                    const std::string strLine = m_strLine;
                    m_strLine.clear();
                    HandleLine(strLine);
                }
            }
            else if (m_strLine.size() < kMaxCommandLine)
            {
                // Characters past the first 256 are dropped, but the shortened line is still
                // handled when its end comes.
                m_strLine.push_back(c);
            }
            break;
        }
        }
    }
}

void CDevice::HandleLine(const std::string& strLine)
{
    std::optional<std::uint64_t> nSize;
    if (IsLoaderEntry(strLine, nSize))
    {
        m_eState = EState::Loader;
        m_nAnnouncedSize = nSize;
        m_pLoader = std::make_unique<CHexLoader>();
        m_world.Log("device: entered its loader" +
                    (nSize ? " (announced " + std::to_string(*nSize) + " bytes)" : std::string()));
        return;
    }
    if (strLine == "$JSERIALMODE")
    {
        if (!m_bSerialMode)
        {
            m_bSerialMode = true;
            m_world.Log("device: now in serial mode");
        }
        Answer(ModeBody());
        return;
    }
    if (strLine == "$JN2KMODE")
    {
        Answer(ModeBody());
        return;
    }
    if (strLine == "$JVERSION")
    {
        ++m_nVersionAsked;
        // With m_nVersionAfter at 3, queries 1 and 2 go unanswered and the third is the first to
        // get a reply; 0 and 1 both mean from the first. The count runs on across a restart.
        if (m_nVersionAsked < m_nVersionAfter)
        {
            m_world.Log("device: \"$JVERSION\" number " + std::to_string(m_nVersionAsked) +
                        " left unanswered");
            return;
        }
        Answer(">JVERSION," + m_strModel + "," + m_strVersion + ",SN100200,BL2.1");
        return;
    }
    m_world.Log("device: ignored " + Printable(strLine));
}

std::string CDevice::ModeBody() const
{
    return m_bSerialMode ? ">JSERIALMODE" : ">JN2KMODE";
}

void CDevice::Answer(const std::string& strBody)
{
    if (m_bSilent)
    {
        return;
    }
    // The body is fixed when the query arrives, so a mode change within the delay does not alter
    // an answer already due. The output is looked up only when the answer is sent.
    m_world.After(
        kAnswerDelayMs,
        [this, strBody] {
            const std::string strSentence = m_world.Reply(strBody);
            m_world.Log("device: says " + Printable(strSentence));
            if (m_fnOutput)
            {
                m_fnOutput(strSentence);
            }
        },
        m_nOwner);
}

// Call only once the loader has a verdict, since the result is dereferenced unchecked. Verdict and
// image are copied first because both branches below replace or drop the loader. CFixture::Notice
// finds new verdicts by the growth of the report's list.
void CDevice::TakeVerdict()
{
    const SVerdict verdict = *m_pLoader->Verdict();
    m_lastImage = m_pLoader->Image();
    m_world.Report().verdicts.push_back(verdict);
    std::string strText = "device: loader verdict " + std::string(verdict.bOk ? "ok" : "bad") +
                          ": " + std::to_string(verdict.nHexBytes) + " bytes, " +
                          std::to_string(verdict.nRecords) + " records, " +
                          std::to_string(verdict.nDataBytes) + " data bytes, sha256 " +
                          verdict.strSha256;
    if (!verdict.bOk)
    {
        strText += ", line " + std::to_string(verdict.nErrorLine) + ": " + verdict.strError;
    }
    m_world.Log(strText);
    if (verdict.bOk)
    {
        // From here OnBytes returns before it touches m_pLoader, which is empty until the next
        // loader entry.
        m_eState = EState::Restarting;
        m_pLoader.reset();
        m_world.After(
            kRestartDelayMs, [this] { Restart(); }, m_nOwner);
    }
    else
    {
        // A failed image leaves the device in its loader, ready for the next attempt.
        m_pLoader = std::make_unique<CHexLoader>();
    }
}

void CDevice::Restart()
{
    m_eState = EState::Running;
    m_strLine.clear();
    m_bRestarted = true;
    // The firmware that runs now decides whether the device talks; --silent described the old.
    m_bSilent = m_eAfterUpdate == EAfterUpdate::Silent;
    if (m_eAfterUpdate == EAfterUpdate::Old)
    {
        m_world.Log("device: restarted with its old firmware " + m_strVersion +
                    " (the update did not take)");
    }
    else
    {
        // Both remaining choices, the silent one included, run the new version.
        m_strVersion = m_strNewVersion;
        m_world.Log("device: restarted with firmware " + m_strVersion +
                    (m_bSilent ? " and says nothing" : ""));
    }
    if (m_bSilent || !m_fnOutput)
    {
        return;
    }
    // Sent at once as one string, without the delay Answer adds, so version and mode arrive
    // together and in this order.
    m_fnOutput(m_world.Reply(">JVERSION," + m_strModel + "," + m_strVersion + ",SN100200,BL2.1") +
               m_world.Reply(ModeBody()));
}

void CDevice::OnStreamEnded()
{
    // A loader that has seen no stream has nothing to judge, so a device merely waiting in it adds
    // no verdict.
    if (m_eState != EState::Loader || !m_pLoader->Started())
    {
        return;
    }
    m_pLoader->End(m_world.Now());
    TakeVerdict();
}

SDeviceSnapshot CDevice::Snapshot() const
{
    SDeviceSnapshot snapshot;
    snapshot.strModel = m_strModel;
    snapshot.strStartVersion = m_strStartVersion;
    snapshot.strVersion = m_strVersion;
    snapshot.strMode = m_bSerialMode ? "SERIAL" : "N2K";
    snapshot.bInLoader = m_eState == EState::Loader;
    snapshot.bRestarted = m_bRestarted;
    snapshot.nAnnouncedSize = m_nAnnouncedSize;
    return snapshot;
}

} // namespace tsim
