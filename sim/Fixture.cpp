#include "Fixture.h"

namespace tsim
{

namespace
{

// What the tool sees when a unit is taken off, for the log.
const char* RemovalText(ERemoval eRemoval)
{
    switch (eRemoval)
    {
    case ERemoval::Device:
        return "its device leaves port C; the receiver stays";
    case ERemoval::Receiver:
        return "the receiver leaves with its device; nothing on the PC's line answers";
    case ERemoval::Port:
        return "the PC's port goes with it";
    }
    return "";
}

// A moment already past gives 0, where the plain unsigned subtraction would wrap to a huge delay.
std::uint64_t DelayUntil(std::uint64_t nDueMs, std::uint64_t nNowMs)
{
    return nDueMs > nNowMs ? nDueMs - nNowMs : 0;
}

} // namespace

CFixture::CFixture(CWorld& world, const SSimOptions& options)
    : m_world(world)
    , m_plans(PlanUnits(options))
    , m_bUnitList(!options.units.empty())
    , m_nFinalGapMs(options.nGapMs)
{
    // The plan list must not be empty. The first plan seeds the snapshots that are reported while
    // no receiver or device exists yet.
    const SSimOptions& first = m_plans.front().options;
    m_lastReceiver.bPresent = false;
    m_lastReceiver.cPcPort = first.cPcPort;
    m_lastReceiver.nStartRate = first.nPcRate;
    m_lastDevice.bPresent = false;
    // Without a list m_records stays empty, so code that indexes it must first know that there is
    // one.
    if (m_bUnitList)
    {
        for (std::size_t i = 0; i < m_plans.size(); ++i)
        {
            SUnitRecord record;
            record.nNumber = unsigned(i + 1);
            record.plan = m_plans[i];
            m_records.push_back(std::move(record));
        }
    }
}

CFixture::~CFixture()
{
    // The receiver first: it lets go of the device it holds.
    m_pReceiver.reset();
    m_pDevice.reset();
}

void CFixture::Start()
{
    const SUnitPlan& first = m_plans.front();
    if (!m_bUnitList || first.nGapMs == 0)
    {
        Arrive(0);
        return;
    }
    // Until the first unit comes, the fixture is as that unit will leave it.
    switch (first.eRemoval)
    {
    case ERemoval::Device:
        // The receiver waits here without a device; Arrive then finds it and brings only the
        // device.
        MakeReceiver(first.options);
        break;
    case ERemoval::Receiver:
        break;
    case ERemoval::Port:
        SetPort(false, 0);
        break;
    }
    m_world.Log("fixture: empty for " + std::to_string(first.nGapMs) + " ms before unit 1");
    m_world.After(first.nGapMs, [this] { Arrive(0); });
}

void CFixture::MakeReceiver(const SSimOptions& options)
{
    SSimOptions receiverOptions = options;
    if (m_bReceiverMade)
    {
        receiverOptions.nStallAfter.reset();
        receiverOptions.nStallForMs = 0;
    }
    receiverOptions.nReceiverSerial = options.nReceiverSerial + m_nReceiversMade++;
    m_bReceiverMade = true;
    m_pReceiver = std::make_unique<CReceiver>(m_world, nullptr, receiverOptions);
    m_pReceiver->Start();
}

void CFixture::Arrive(std::size_t nIndex)
{
    const SUnitPlan& plan = m_plans[nIndex];
    // Decided before anything is made: an empty m_pReceiver means that the last unit took its
    // receiver along, or that none has come yet. A closed port is opened before the new receiver
    // starts.
    const bool bBringsReceiver = !m_pReceiver;
    if (bBringsReceiver)
    {
        if (!m_bPortPresent)
        {
            SetPort(true, plan.options.nPcRate);
        }
        MakeReceiver(plan.options);
    }
    m_pDevice = std::make_unique<CDevice>(m_world, plan.options);
    // The receiver gets a plain pointer while the fixture keeps ownership, so it must be
    // disconnected or destroyed before the device is.
    m_pReceiver->ConnectDevice(m_pDevice.get(), plan.options.nDropAfter);
    m_nOn = nIndex;
    m_nBytesHeard = 0;
    if (!m_bUnitList)
    {
        return;
    }
    m_records[nIndex].nArrivedMs = m_world.Now();
    // Commands already in the report were meant for an earlier unit or an empty fixture and must
    // not start this unit's wait.
    m_nCommandsSeen = m_world.Report().commands.size();
    std::string strText =
        "fixture: unit " + std::to_string(nIndex + 1) + " of " + std::to_string(m_plans.size()) +
        " arrives: " + Printable(plan.options.strModel) + " " + Printable(plan.options.strVersion);
    if (bBringsReceiver)
    {
        strText += ", with its receiver (PC on port " + std::string(1, plan.options.cPcPort) +
                   " at " + std::to_string(plan.options.nPcRate) + " baud)";
    }
    m_world.Log(strText);
}

// Needs a unit list and a unit on the fixture. The order matters: the stream is ended and noticed
// while m_nOn still names this unit, then the record is filled while device and receiver exist,
// and only then are they taken off.
void CFixture::Remove(const std::string& strWhy)
{
    const std::size_t nIndex = *m_nOn;
    const ERemoval eRemoval = m_plans[nIndex].eRemoval;
    m_world.Log("fixture: unit " + std::to_string(nIndex + 1) + " taken off (" + strWhy +
                "): " + RemovalText(eRemoval));
    // A stream cut short by the removal gets its verdict, which belongs to this unit.
    m_pDevice->OnStreamEnded();
    Notice();
    SUnitRecord& record = m_records[nIndex];
    record.nRemovedMs = m_world.Now();
    record.strRemovedBecause = strWhy;
    record.device = m_pDevice->Snapshot();
    record.nPassThroughBytes = m_pReceiver->PassedToDevice();
    // Turns the unit's remaining timers into no-ops, including a stay timer that the Notice above
    // may just have set.
    m_nOn.reset();
    switch (eRemoval)
    {
    case ERemoval::Device:
        TakeOffDevice();
        break;
    case ERemoval::Receiver:
        TakeOffReceiver(true);
        break;
    case ERemoval::Port:
        TakeOffReceiver(false);
        SetPort(false, 0);
        break;
    }
    ScheduleNext(nIndex);
}

void CFixture::TakeOffDevice()
{
    m_lastDevice = m_pDevice->Snapshot();
    m_lastDevice.bPresent = false;
    // Disconnect first, so that the receiver never holds a pointer to a destroyed device.
    m_pReceiver->ConnectDevice(nullptr, std::nullopt);
    m_pDevice.reset();
}

void CFixture::TakeOffReceiver(bool bKeepOutput)
{
    m_pReceiver->OnRemoved();
    // What it sent before it left is on its way; with the port gone, it goes nowhere.
    std::vector<SPcOutput> output = m_pReceiver->TakeOutput();
    if (bKeepOutput)
    {
        m_leftOutput.insert(m_leftOutput.end(), output.begin(), output.end());
    }
    // Kept for ReceiverSnapshot, which reports this state, marked absent, until another receiver
    // arrives.
    m_lastReceiver = m_pReceiver->Snapshot();
    m_lastReceiver.bPresent = false;
    m_lastDevice = m_pDevice->Snapshot();
    m_lastDevice.bPresent = false;
    m_pReceiver.reset();
    m_pDevice.reset();
}

void CFixture::ScheduleNext(std::size_t nRemoved)
{
    const std::size_t nNext = nRemoved + 1;
    if (nNext < m_plans.size())
    {
        // The gap belongs to the unit that is coming, not to the one that just left; after the
        // last unit the run's own gap is used.
        m_world.After(m_plans[nNext].nGapMs, [this, nNext] { Arrive(nNext); });
        return;
    }
    m_world.After(m_nFinalGapMs, [this] {
        m_bAllGone = true;
        m_world.Log("fixture: every unit has come and gone");
    });
}

// Compares running totals with what was seen last time, so it can be called after any event and
// handles each command and verdict once. It must run before a device is destroyed, or that
// device's last image is lost.
void CFixture::Notice()
{
    const std::vector<SVerdict>& verdicts = m_world.Report().verdicts;
    if (verdicts.size() > m_nVerdictsSeen && m_pDevice)
    {
        m_lastImage = m_pDevice->LastImage();
    }
    if (!m_bUnitList || !m_nOn)
    {
        // Marks these verdicts as seen, so that they are not credited to the next unit.
        m_nVerdictsSeen = verdicts.size();
        return;
    }
    const std::size_t nIndex = *m_nOn;
    const SUnitPlan& plan = m_plans[nIndex];
    SUnitRecord& record = m_records[nIndex];
    const std::uint64_t nNow = m_world.Now();
    const std::vector<SCommandRecord>& commands = m_world.Report().commands;
    // Stops at the first understood command; the position then rests until Arrive moves it for the
    // next unit.
    for (; !record.nSpokenToMs && m_nCommandsSeen < commands.size(); ++m_nCommandsSeen)
    {
        if (commands[m_nCommandsSeen].bUnderstood)
        {
            record.nSpokenToMs = commands[m_nCommandsSeen].nTimeMs;
            ScheduleWait(nIndex, *record.nSpokenToMs);
        }
    }
    if (m_pDevice->BytesHeard() > m_nBytesHeard)
    {
        m_nBytesHeard = m_pDevice->BytesHeard();
        m_nLastHeardMs = nNow;
    }
    if (!record.nAskedMs && m_nBytesHeard > 0)
    {
        record.nAskedMs = nNow;
        ScheduleWait(nIndex, nNow);
    }
    if (!record.nLoaderMs && m_pDevice->InLoader())
    {
        record.nLoaderMs = nNow;
        // Runs from loader entry; OnLoaderIdle extends it if bytes came in the meantime.
        m_world.After(plan.nWaitMs, [this, nIndex] { OnLoaderIdle(nIndex); });
    }
    for (; m_nVerdictsSeen < verdicts.size(); ++m_nVerdictsSeen)
    {
        const SVerdict& verdict = verdicts[m_nVerdictsSeen];
        record.verdicts.push_back(verdict);
        // Each verdict takes a new number, which makes older stay timers stale. With a stay of
        // 2000 ms and verdicts at 1000 and 2500, the timer at 3000 carries an old number and the
        // unit leaves at 4500.
        const std::uint64_t nStay = ++m_nStay;
        m_world.After(DelayUntil(verdict.nTimeMs + plan.nStayMs, nNow),
                      [this, nIndex, nStay] { OnStayOver(nIndex, nStay); });
    }
}

void CFixture::ScheduleWait(std::size_t nIndex, std::uint64_t nFromMs)
{
    m_world.After(DelayUntil(nFromMs + m_plans[nIndex].nWaitMs, m_world.Now()),
                  [this, nIndex] { OnWaitOver(nIndex); });
}

void CFixture::OnWaitOver(std::size_t nIndex)
{
    if (m_nOn != nIndex || m_pDevice->InLoader() || !m_records[nIndex].verdicts.empty())
    {
        return; // gone already, or being loaded: its stay decides
    }
    // Once its device has been asked, the wait runs from then (a later look decides).
    const SUnitRecord& record = m_records[nIndex];
    // Two timers may be running. With a wait of 5000 ms, a unit spoken to at 100 and asked at 2000
    // gets timers at 5100 and 7000; the first finds the wait now ends at 7000 and leaves the
    // decision to the second.
    const std::uint64_t nFromMs = record.nAskedMs ? *record.nAskedMs : *record.nSpokenToMs;
    if (m_world.Now() >= nFromMs + m_plans[nIndex].nWaitMs)
    {
        Remove("not loaded within its wait");
    }
}

void CFixture::OnLoaderIdle(std::size_t nIndex)
{
    if (m_nOn != nIndex || !m_pDevice->InLoader() || !m_records[nIndex].verdicts.empty())
    {
        return; // gone, or its loader has come to a verdict: its stay decides
    }
    // With a wait of 5000 ms and loader entry at 1000, the first check comes at 6000. If bytes
    // were last heard at 4000, the end moves to 9000 and the check is set again for 3000 ms later.
    const std::uint64_t nDueMs = m_nLastHeardMs + m_plans[nIndex].nWaitMs;
    if (m_world.Now() < nDueMs)
    {
        m_world.After(nDueMs - m_world.Now(), [this, nIndex] { OnLoaderIdle(nIndex); });
        return;
    }
    Remove("its loader heard nothing for its wait");
}

void CFixture::OnStayOver(std::size_t nIndex, std::uint64_t nStay)
{
    if (m_nOn == nIndex && nStay == m_nStay)
    {
        Remove("its stay after the verdict is over");
    }
}

void CFixture::SetPort(bool bPresent, unsigned nRate)
{
    m_bPortPresent = bPresent;
    if (m_fnPortHook)
    {
        m_fnPortHook(bPresent, nRate);
    }
}

// Goes round again only after a drop count took a unit off. If the receiver stayed, it gets the
// rest of the bytes; if it left, the rest is reported as taken, so the caller does not offer it
// again. Without a list the drop is left for the caller to see through DropRequested.
std::size_t CFixture::OnPcBytes(std::string_view bytes, unsigned nLineSpeed)
{
    std::size_t nTaken = 0;
    while (nTaken < bytes.size())
    {
        if (!m_pReceiver)
        {
            return bytes.size(); // nobody on the line hears them
        }
        nTaken += m_pReceiver->OnPcBytes(bytes.substr(nTaken), nLineSpeed);
        Notice();
        if (!m_pReceiver->DropRequested() || !m_bUnitList)
        {
            break;
        }
        Remove("pulled after " + std::to_string(*m_plans[*m_nOn].options.nDropAfter) +
               " pass-through bytes");
    }
    return nTaken;
}

bool CFixture::DropRequested() const
{
    return m_pReceiver && m_pReceiver->DropRequested();
}

bool CFixture::TakeStall()
{
    return m_pReceiver && m_pReceiver->TakeStall();
}

std::vector<SPcOutput> CFixture::TakeOutput()
{
    std::vector<SPcOutput> output;
    // The swap empties m_leftOutput, so each piece is handed out once; it comes first because its
    // receiver left before the present one was made.
    output.swap(m_leftOutput);
    if (m_pReceiver)
    {
        std::vector<SPcOutput> more = m_pReceiver->TakeOutput();
        output.insert(output.end(), more.begin(), more.end());
    }
    return output;
}

bool CFixture::PassingThrough() const
{
    return m_pReceiver && m_pReceiver->PassingThrough();
}

void CFixture::OnLineDropped()
{
    if (m_pReceiver)
    {
        m_pReceiver->OnLineDropped();
    }
    Notice();
}

void CFixture::OnRunEnded()
{
    if (m_pReceiver)
    {
        m_pReceiver->OnRunEnded();
    }
    if (m_pDevice)
    {
        m_pDevice->OnStreamEnded();
    }
    // Comes last, so that a verdict caused by the ending still reaches the unit's record and
    // m_lastImage.
    Notice();
}

SReceiverSnapshot CFixture::ReceiverSnapshot() const
{
    return m_pReceiver ? m_pReceiver->Snapshot() : m_lastReceiver;
}

SDeviceSnapshot CFixture::DeviceSnapshot() const
{
    return m_pDevice ? m_pDevice->Snapshot() : m_lastDevice;
}

std::vector<SUnitRecord> CFixture::UnitRecords() const
{
    // Works on a copy: the unit still on the fixture gets its present state filled in, while its
    // stored record waits for Remove.
    std::vector<SUnitRecord> records = m_records;
    if (m_nOn && m_bUnitList)
    {
        records[*m_nOn].device = m_pDevice->Snapshot();
        records[*m_nOn].nPassThroughBytes = m_pReceiver->PassedToDevice();
    }
    return records;
}

} // namespace tsim
