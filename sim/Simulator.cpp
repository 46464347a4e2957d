#include "Simulator.h"

#include "MonotonicClock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tsim
{

namespace
{

constexpr std::size_t kReadChunk = 4096;
// A UART's receive FIFO: how much a line-speed read may take in one go after a pause.
constexpr double kLineBudgetCap = 64.0;

std::unique_ptr<CClock> MakeClock(EClockMode eMode)
{
    if (eMode == EClockMode::Manual)
    {
        return std::make_unique<CManualClock>();
    }
    return std::make_unique<CMonotonicClock>();
}

} // namespace

// The wake-up pipe (always first), and the port watch and the master when they are looked at
// (their index, -1 when not).
struct CSimulator::SPollSet
{
    pollfd fds[3] = {};
    nfds_t nCount = 0;
    int nWatch = -1;
    int nMaster = -1;
};

CSimulator::CSimulator(const SSimOptions& options, EClockMode eMode)
    : m_options(options)
    , m_eMode(eMode)
    , m_pClock(MakeClock(eMode))
    , m_world(*m_pClock, m_scheduler, m_report, options)
    , m_fixture(m_world, options)
{
    if (eMode == EClockMode::Manual)
    {
        m_pManualClock = static_cast<CManualClock*>(m_pClock.get());
    }
    m_report.options = options;
}

std::unique_ptr<CSimulator> CSimulator::Create(const SSimOptions& options, EClockMode eMode,
                                               std::string& strError)
{
    if (!CheckOptions(options, strError))
    {
        return nullptr;
    }
    std::unique_ptr<CSimulator> pSim(new CSimulator(options, eMode));
    if (!pSim->OpenPort(pSim->m_fixture.FirstRate(), strError))
    {
        return nullptr;
    }
    if (pipe2(pSim->m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
    {
        strError = std::string("cannot create the wake-up pipe: ") + std::strerror(errno);
        return nullptr;
    }
    CSimulator* const pRaw = pSim.get();
    pSim->m_fixture.SetPortHook([pRaw](bool bPresent, unsigned nRate) {
        if (bPresent)
        {
            pRaw->ReturnPort(nRate);
        }
        else
        {
            pRaw->TakePortAway();
        }
    });
    pSim->m_fixture.Start();
    return pSim;
}

CSimulator::~CSimulator()
{
    Stop();
    Finish();
    for (int& nFd : m_wake)
    {
        if (nFd >= 0)
        {
            close(nFd);
            nFd = -1;
        }
    }
}

bool CSimulator::OpenPort(unsigned nRate, std::string& strError)
{
    if (!m_pty.Open(nRate, strError))
    {
        strError = "cannot create the pseudo-terminal: " + strError;
        return false;
    }
    m_strSlavePath = m_pty.SlavePath();
    std::string strWatchError;
    if (!m_watch.Start(m_strSlavePath, strWatchError))
    {
        m_world.Log("cannot watch the port's opens and closes (" + strWatchError + ")");
    }
    return true;
}

void CSimulator::TakePortAway()
{
    m_world.Log("the port is gone: " + m_strSlavePath + " hangs up" +
                (m_link.Path().empty() ? std::string() : ", " + m_link.Path() + " disappears"));
    m_link.Withdraw(); // before the terminal's number can go to another's terminal
    m_pty.Close();
    m_watch.Stop();
    m_strSlavePath.clear();
    m_nPcOpen = 0;
    m_nPcClosedSinceMs.reset();
    m_nMasterQuietUntilMs.reset();
    m_bLosing = false;
    // Bytes held back by a stall were on the line that has gone.
    m_held.clear();
}

void CSimulator::ReturnPort(unsigned nRate)
{
    std::string strError;
    if (!OpenPort(nRate, strError))
    {
        // Nothing to serve on any more: as if the cable had been pulled for good.
        DropLocked(strError);
        return;
    }
    if (m_link.Claimed() && !m_link.Point(m_strSlavePath, strError))
    {
        m_world.Log(strError);
    }
    m_world.Log("the port is back: " + m_strSlavePath +
                (m_link.Path().empty() ? std::string() : " as " + m_link.Path()));
}

std::string CSimulator::SlavePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strSlavePath;
}

bool CSimulator::LinkPort(const std::string& strDir, int nCom, std::string& strError)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_link.Claim(strDir, nCom, strError))
    {
        return false;
    }
    // While the port is gone, the link waits for it to come back.
    if (m_pty.IsOpen() && !m_link.Point(m_strSlavePath, strError))
    {
        m_link.Remove();
        return false;
    }
    m_nCom = nCom;
    return true;
}

std::string CSimulator::LinkPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_link.Path();
}

void CSimulator::SetLogSink(CWorld::LogSink fnSink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_world.SetLogSink(std::move(fnSink));
}

void CSimulator::OnRead(const char* pData, std::size_t nLength)
{
    m_nFromPcTotal += nLength;
    m_nLastPcByteMs = NowLocked();
    HandleInput(std::string_view(pData, nLength), m_pty.LineSpeed().nOut);
}

void CSimulator::HandleInput(std::string_view bytes, unsigned nLineSpeed)
{
    if (m_bStalled)
    {
        m_held.push_back(SHeldInput{std::string(bytes), nLineSpeed});
        return;
    }
    const std::size_t nTaken = m_fixture.OnPcBytes(bytes, nLineSpeed);
    if (m_fixture.DropRequested())
    {
        DropLocked("the cable was pulled after " + std::to_string(*m_options.nDropAfter) +
                   " pass-through bytes");
        return;
    }
    if (m_fixture.TakeStall())
    {
        m_bStalled = true;
        m_world.Log("receiver: stops reading the line for " +
                    std::to_string(m_options.nStallForMs) + " ms after " +
                    std::to_string(*m_options.nStallAfter) + " pass-through bytes");
        m_world.After(m_options.nStallForMs, [this] { EndStall(); });
        // Already read, so not the terminal's to keep: held here, in order, for after the stall.
        if (nTaken < bytes.size())
        {
            m_held.push_back(SHeldInput{std::string(bytes.substr(nTaken)), nLineSpeed});
        }
    }
}

void CSimulator::EndStall()
{
    m_bStalled = false;
    m_world.Log("receiver: reads the line again");
    std::deque<SHeldInput> held;
    held.swap(m_held);
    for (const SHeldInput& input : held)
    {
        if (m_bDropped)
        {
            return;
        }
        HandleInput(input.strBytes, input.nLineSpeed);
    }
}

bool CSimulator::ReadAvailable()
{
    char buffer[kReadChunk];
    // Bounded so that a PC that never stops sending cannot starve the timed events.
    // A unit that takes the port away with it may do so in the middle of this.
    for (int nRound = 0; nRound < 16 && m_pty.IsOpen() && !m_bDropped && !m_bStalled; ++nRound)
    {
        std::size_t nWant = sizeof buffer;
        if (m_options.bLineSpeed)
        {
            if (m_dLineBudget < 1.0)
            {
                return true;
            }
            nWant = std::min(nWant, std::size_t(m_dLineBudget));
        }
        const ssize_t nRead = m_pty.Read(buffer, nWant);
        if (nRead > 0)
        {
            if (m_options.bLineSpeed)
            {
                m_dLineBudget -= double(nRead);
            }
            OnRead(buffer, std::size_t(nRead));
            continue;
        }
        if (nRead < 0 && (errno == EAGAIN || errno == EINTR))
        {
            return true;
        }
        return false; // hang-up or error
    }
    return true;
}

void CSimulator::RunDueEvents()
{
    while (m_scheduler.RunNext(NowLocked()))
    {
    }
}

void CSimulator::FlushOutput()
{
    std::vector<SPcOutput> output = m_fixture.TakeOutput();
    if (output.empty() || m_bDropped || !m_pty.IsOpen())
    {
        return;
    }
    const SLineSpeed speed = m_pty.LineSpeed();
    std::uint64_t nLost = 0;
    for (SPcOutput& piece : output)
    {
        // The PC hears the receiver only when it listens at the rate the bytes went out at.
        std::string strBytes = piece.strBytes;
        if (speed.nIn != piece.nRate)
        {
            strBytes = m_world.GarbageRandom().Bytes(strBytes.size());
        }
        std::size_t nDone = 0;
        while (nDone < strBytes.size())
        {
            const ssize_t nWritten = m_pty.Write(strBytes.data() + nDone, strBytes.size() - nDone);
            if (nWritten > 0)
            {
                nDone += std::size_t(nWritten);
                continue;
            }
            if (nWritten < 0 && errno == EINTR)
            {
                continue;
            }
            break; // no room on the PC's side: those bytes are lost, as on a real line
        }
        m_nToPcTotal += nDone;
        nLost += strBytes.size() - nDone;
    }
    m_nToPcDropped += nLost;
    m_nLosing += nLost;
    // One line when the loss begins and one when it ends: nobody reading the port for a while
    // must not flood the log.
    if (nLost > 0 && !m_bLosing)
    {
        m_bLosing = true;
        m_world.Log("the PC's side is full (nobody reading?): output is being lost");
    }
    else if (nLost == 0 && m_bLosing)
    {
        m_bLosing = false;
        m_world.Log("the PC's side takes output again; " + std::to_string(m_nLosing) +
                    " bytes were lost");
        m_nLosing = 0;
    }
}

void CSimulator::DropLocked(const std::string& strWhy)
{
    if (m_bDropped)
    {
        return;
    }
    m_bDropped = true;
    m_world.Log("line dropped: " + strWhy);
    // The link goes before the terminal does: once closed, the terminal's number may go to
    // another process's terminal at once, and a tool that opened the port again through a link
    // still there would reach that stranger's line.
    m_link.Withdraw();
    m_pty.Close();
    m_watch.Stop();
    m_fixture.OnLineDropped();
}

void CSimulator::WatchPort()
{
    unsigned nOpens = 0;
    unsigned nCloses = 0;
    m_watch.Drain(nOpens, nCloses);
    if (nOpens == 0 && nCloses == 0)
    {
        return;
    }
    m_nPcOpen = nOpens + m_nPcOpen >= nCloses ? m_nPcOpen + nOpens - nCloses : 0;
    if (nOpens > 0)
    {
        m_nMasterQuietUntilMs.reset();
    }
    if (m_nPcOpen == 0 && nCloses > 0)
    {
        // The terminal outlives the PC's close (the simulator holds it open), so the exclusive
        // claim the PC took would otherwise stop the PC's own next open.
        m_pty.ClearExclusive();
        m_nPcClosedSinceMs = NowLocked();
        m_world.Log("PC closed the port");
        return;
    }
    if (m_nPcOpen > 0)
    {
        m_nPcClosedSinceMs.reset();
        m_world.Log(nCloses > 0 ? "PC closed and reopened the port" : "PC opened the port");
    }
}

std::optional<std::uint64_t> CSimulator::QuietAfterVerdictDue() const
{
    // The tool still restores the receiver after the image (and may show a message while it
    // holds the port), so the update has ended only when it lets go of the port. Without a way
    // to see that, a long silence has to do.
    if (m_report.verdicts.empty() || m_fixture.PassingThrough() || m_watch.Fd() >= 0 ||
        !m_nLastPcByteMs)
    {
        return std::nullopt;
    }
    return *m_nLastPcByteMs + kQuietAfterVerdictMs;
}

std::optional<std::uint64_t> CSimulator::ClosedSessionDue() const
{
    if (!m_nPcClosedSinceMs)
    {
        return std::nullopt;
    }
    return *m_nPcClosedSinceMs + kClosedSessionMs;
}

std::optional<EStopReason> CSimulator::EndOfUpdate() const
{
    const std::uint64_t nNow = NowLocked();
    if (!m_report.verdicts.empty() && !m_fixture.PassingThrough() && m_nPcClosedSinceMs)
    {
        return EStopReason::UpdateEnded;
    }
    const std::optional<std::uint64_t> nQuietAt = QuietAfterVerdictDue();
    if (nQuietAt && nNow >= *nQuietAt)
    {
        return EStopReason::UpdateEnded;
    }
    const bool bTalked = std::any_of(m_report.commands.begin(), m_report.commands.end(),
                                     [](const SCommandRecord& c) { return c.bUnderstood; });
    const std::optional<std::uint64_t> nClosedAt = ClosedSessionDue();
    if (bTalked && nClosedAt && nNow >= *nClosedAt)
    {
        return EStopReason::SessionEnded;
    }
    return std::nullopt;
}

std::optional<EStopReason> CSimulator::RunEnd() const
{
    if (m_bDropped)
    {
        return EStopReason::LineDropped;
    }
    if (!m_bStopWhenUpdateEnds)
    {
        return std::nullopt;
    }
    if (m_fixture.HasUnitList())
    {
        return m_fixture.AllUnitsGone() ? std::optional(EStopReason::UnitsGone) : std::nullopt;
    }
    return EndOfUpdate();
}

int CSimulator::PollTimeoutMs() const
{
    const std::uint64_t nNow = NowLocked();
    std::optional<std::uint64_t> nWake = m_scheduler.NextDue();
    const auto consider = [&nWake](std::uint64_t nAt) {
        nWake = nWake ? std::min(*nWake, nAt) : nAt;
    };
    if (m_bStopWhenUpdateEnds && !m_fixture.HasUnitList())
    {
        // The ends of a run are looked at after every pass; one whose time has come but that did
        // not end the run (the PC closed without having said anything understood) is no reason
        // to wake again, or the loop would spin.
        for (const std::optional<std::uint64_t> nAt : {QuietAfterVerdictDue(), ClosedSessionDue()})
        {
            if (nAt && *nAt > nNow)
            {
                consider(*nAt);
            }
        }
    }
    if (m_options.bLineSpeed && m_dLineBudget < 1.0)
    {
        const unsigned nRate = m_pty.LineSpeed().nOut;
        const double dPerMs = nRate > 0 ? double(nRate) / 10.0 / 1000.0 : 0.0;
        consider(nNow + (dPerMs > 0.0 ? std::uint64_t((1.0 - m_dLineBudget) / dPerMs) + 1 : 100));
    }
    if (m_nMasterQuietUntilMs && nNow < *m_nMasterQuietUntilMs)
    {
        consider(*m_nMasterQuietUntilMs);
    }
    if (!nWake)
    {
        return -1;
    }
    return *nWake <= nNow ? 0 : int(std::min<std::uint64_t>(*nWake - nNow, 60000));
}

void CSimulator::RefillLineBudget()
{
    if (!m_options.bLineSpeed)
    {
        return;
    }
    const std::uint64_t nNow = NowLocked();
    const double dPerMs = double(m_pty.LineSpeed().nOut) / 10.0 / 1000.0;
    m_dLineBudget = std::min(kLineBudgetCap, m_dLineBudget + double(nNow - m_nBudgetMs) * dPerMs);
    m_nBudgetMs = nNow;
}

CSimulator::SPollSet CSimulator::BuildPollSet() const
{
    SPollSet set;
    set.fds[set.nCount++] = pollfd{m_wake[0], POLLIN, 0};
    if (m_watch.Fd() >= 0)
    {
        set.nWatch = int(set.nCount);
        set.fds[set.nCount++] = pollfd{m_watch.Fd(), POLLIN, 0};
    }
    // The master is left out while the line cannot deliver another byte, while a hang-up is
    // being sat out, and during a stall (its bytes stay in the terminal then).
    const bool bBudget = !m_options.bLineSpeed || m_dLineBudget >= 1.0;
    const bool bQuiet = m_nMasterQuietUntilMs && NowLocked() < *m_nMasterQuietUntilMs;
    if (m_pty.IsOpen() && bBudget && !bQuiet && !m_bStalled)
    {
        set.nMaster = int(set.nCount);
        set.fds[set.nCount++] = pollfd{m_pty.MasterFd(), POLLIN, 0};
    }
    return set;
}

void CSimulator::DrainWakePipe()
{
    char drain[64];
    while (read(m_wake[0], drain, sizeof drain) > 0)
    {
    }
}

void CSimulator::Dispatch(const SPollSet& set)
{
    if (set.nWatch >= 0 && (set.fds[set.nWatch].revents & POLLIN))
    {
        WatchPort();
    }
    RunDueEvents();
    if (set.nMaster >= 0 && set.fds[set.nMaster].revents != 0 && !ReadAvailable())
    {
        // A hang-up without data: look again a little later instead of spinning on it.
        m_nMasterQuietUntilMs = NowLocked() + 100;
    }
    RunDueEvents();
    FlushOutput();
}

EStopReason CSimulator::Run(bool bStopWhenUpdateEnds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bStopWhenUpdateEnds = bStopWhenUpdateEnds;
    m_nBudgetMs = NowLocked();
    EStopReason eReason = EStopReason::Requested;
    while (!m_bStopRequested.load())
    {
        RefillLineBudget();
        SPollSet set = BuildPollSet();
        const int nTimeout = PollTimeoutMs();

        lock.unlock();
        const int nReady = poll(set.fds, set.nCount, nTimeout);
        const int nPollError = errno;
        lock.lock();

        if (nReady < 0 && nPollError != EINTR)
        {
            m_world.Log(std::string("poll failed: ") + std::strerror(nPollError));
            break;
        }
        if (set.fds[0].revents & POLLIN)
        {
            DrainWakePipe();
        }
        if (m_bStopRequested.load())
        {
            break;
        }
        Dispatch(set);
        if (const std::optional<EStopReason> eEnd = RunEnd())
        {
            eReason = *eEnd;
            break;
        }
    }
    FinishLocked();
    return eReason;
}

void CSimulator::RequestStop()
{
    m_bStopRequested.store(true);
    if (m_wake[1] >= 0)
    {
        const char c = 1;
        (void)!write(m_wake[1], &c, 1);
    }
}

bool CSimulator::Start(std::string& strError)
{
    if (m_eMode != EClockMode::RealTime)
    {
        strError = "a manual-clock simulator has no service thread";
        return false;
    }
    if (m_thread.joinable())
    {
        strError = "the service thread is already running";
        return false;
    }
    m_bStopRequested.store(false);
    m_thread = std::thread([this] { Run(false); });
    return true;
}

void CSimulator::Stop()
{
    if (m_thread.joinable())
    {
        RequestStop();
        m_thread.join();
    }
}

bool CSimulator::Step(unsigned nMilliseconds, std::uint64_t nFromPcTotal)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_eMode != EClockMode::Manual || m_bDropped)
    {
        return false;
    }
    WatchPort();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
    char buffer[kReadChunk];
    while (m_nFromPcTotal + m_nLostWithPort < nFromPcTotal && !m_bDropped)
    {
        if (!m_pty.IsOpen())
        {
            // A unit took the port away: what the PC had sent and was not read went with it.
            const std::uint64_t nLost = nFromPcTotal - m_nFromPcTotal - m_nLostWithPort;
            m_nLostWithPort += nLost;
            m_world.Log(std::to_string(nLost) + " bytes the PC sent went with the port");
            break;
        }
        // Never read past the count asked for: the rest belongs to a later step.
        const std::size_t nWant = std::size_t(std::min<std::uint64_t>(
            sizeof buffer, nFromPcTotal - m_nFromPcTotal - m_nLostWithPort));
        const ssize_t nRead = m_pty.Read(buffer, nWant);
        if (nRead > 0)
        {
            OnRead(buffer, std::size_t(nRead));
            continue;
        }
        if (nRead < 0 && errno == EINTR)
        {
            continue;
        }
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count();
        if (nLeft <= 0)
        {
            FlushOutput();
            return false;
        }
        pollfd fd{m_pty.MasterFd(), POLLIN, 0};
        const int nReady = poll(&fd, 1, int(nLeft));
        if (nReady > 0 && (fd.revents & POLLIN) == 0)
        {
            // A hang-up without data: wait a little instead of spinning on it.
            poll(nullptr, 0, int(std::min<long long>(nLeft, 50)));
        }
    }
    if (m_bDropped)
    {
        return false;
    }
    const std::uint64_t nTarget = NowLocked() + nMilliseconds;
    while (const std::optional<std::uint64_t> nDue = m_scheduler.NextDue())
    {
        if (*nDue > nTarget)
        {
            break;
        }
        m_pManualClock->SetMs(*nDue);
        m_scheduler.RunNext(*nDue);
    }
    m_pManualClock->SetMs(nTarget);
    FlushOutput();
    return !m_bDropped;
}

void CSimulator::DropLine()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DropLocked("dropped on request");
}

void CSimulator::FinishLocked()
{
    if (m_bFinished)
    {
        return;
    }
    m_bFinished = true;
    m_fixture.OnRunEnded();
}

void CSimulator::Finish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FinishLocked();
}

bool CSimulator::AllUnitsGone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fixture.AllUnitsGone();
}

std::uint64_t CSimulator::GetFromPcTotal() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nFromPcTotal;
}

std::uint64_t CSimulator::GetToPcTotal() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nToPcTotal;
}

std::uint64_t CSimulator::GetNowMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return NowLocked();
}

SReport CSimulator::ReportLocked() const
{
    SReport report = m_report;
    report.receiver = m_fixture.ReceiverSnapshot();
    report.device = m_fixture.DeviceSnapshot();
    report.units = m_fixture.UnitRecords();
    report.port.nCom = m_nCom;
    report.port.strLink = m_link.Path();
    report.port.strTerminal = m_strSlavePath;
    report.nFromPcTotal = m_nFromPcTotal;
    report.nToPcTotal = m_nToPcTotal;
    report.nToPcDropped = m_nToPcDropped;
    report.nNowMs = NowLocked();
    return report;
}

SReport CSimulator::GetReport() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ReportLocked();
}

std::string CSimulator::GetReportJson() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ReportToJson(ReportLocked());
}

CSparseImage CSimulator::GetDeviceImage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fixture.LastImage();
}

} // namespace tsim
