#include "StationPort.h"

#include "BuildInfo.h"
#include "KeepAwake.h"
#include "LoadState.h"
#include "LoadSteps.h"
#include "LoaderQM300.h"
#include "PortMap.h"
#include "RemovalWatch.h"
#include "ResultCode.h"
#include "Sha256.h"
#include "UnitJudgement.h"
#include "VersionCheck.h"
#include "WaitClock.h"

#include <chrono>
#include <utility>

// A unit's first record: what a try for it learnt, read before its load state is reset (then
// judged as SUnitResult, with the device's SUnitAnswer, and kept as SUnitEntry).
struct SUnitFacts
{
    std::chrono::system_clock::time_point start;
    std::chrono::steady_clock::time_point startSteady;
    std::string strDevice; // where the port was opened
    SLoadResult load;
    std::string strInfoReply;
    int nReceiverPort = CLoadState::kReceiverPortUnknown;
    std::string strModel;
    std::string strVersion; // as the device answered before the load ("" none)
    std::uint32_t nBytesSent = 0;
};

namespace
{
constexpr char kReceiverPortNames[] = {'A', 'B', 'C', 'D', 'U'};

std::string WaitingReason(const SUnitFacts& facts)
{
    if (facts.load.nFoundBaudRate <= 0)
    {
        return "no receiver answers";
    }
    if (facts.nReceiverPort == CLoadState::kReceiverPortUnknown)
    {
        return "the receiver does not say which of its ports this is";
    }
    return "no device answers on the receiver's port C";
}
} // namespace

CStationPort::CStationPort(SStationPortConfig config, cPortOwner& owner)
    : m_config(std::move(config))
    , m_owner(owner)
    , m_binding(m_config.nCom, m_config.strPath)
{
    m_status.strName = m_config.strName;
    // Called on the port's own thread, inside its load.
    m_gate.SetOnTake([this] {
        // From a unit taken to its entry the machine stays up.
        m_pKeepAwake = std::make_unique<CKeepAwake>();
        std::string strWhat;
        {
            std::lock_guard guard(m_lock);
            ++m_status.nUnit;
            m_status.activity = EPortActivity::Loading;
            m_status.strDetail.clear();
            if (m_pLiveState != nullptr && m_pLiveState->IsFirmwareKnown())
            {
                strWhat = m_pLiveState->GetDeviceModel() + " " + m_pLiveState->GetFirmware();
            }
            else
            {
                strWhat = "a receiver that has the PC on a port it may not use";
            }
        }
        m_strLastWaiting.clear();
        Emit(EPortEvent::Unit, "unit found: " + strWhat);
    });
}

CStationPort::~CStationPort()
{
    StopNow(kExitFailure);
    Join();
}

void CStationPort::Start()
{
    m_thread = std::thread([this] { Loop(); });
}

void CStationPort::Join()
{
    if (m_thread.joinable())
    {
        m_thread.join();
    }
}

void CStationPort::Drain()
{
    m_bEnding = true;
    if (m_gate.Close())
    {
        return; // its unit is loaded, verified and recorded first
    }
    // Nothing taken: a try for a unit, a removal watch or a pause ends at its next wait.
    m_pause.Stop();
    std::lock_guard guard(m_lock);
    if (m_pSession != nullptr)
    {
        m_pSession->RequestStop();
    }
}

void CStationPort::StopNow(int nExitCode)
{
    m_nStopCode = nExitCode;
    m_bEnding = true;
    m_bStopNow = true;
    m_gate.Close();
    m_pause.Stop();
    std::lock_guard guard(m_lock);
    if (m_pSession != nullptr)
    {
        m_pSession->RequestStop();
    }
}

bool CStationPort::IsWriting() const
{
    std::lock_guard guard(m_lock);
    // From the loader command on: the device has left its firmware for its loader.
    return m_pLiveLoader != nullptr && m_pLiveLoader->HasEnteredLoader() &&
           !m_pLiveLoader->HasSentWholeImage();
}

SPortStatus CStationPort::GetStatus() const
{
    std::lock_guard guard(m_lock);
    SPortStatus view = m_status;
    if (m_pLiveState != nullptr)
    {
        view.status = m_pLiveState->GetStatus();
        view.nProgress = m_pLiveState->GetProgress();
        view.nTotal = m_pLiveState->GetProgressTotal();
    }
    view.bWriting = m_pLiveLoader != nullptr && m_pLiveLoader->HasEnteredLoader() &&
                    !m_pLiveLoader->HasSentWholeImage();
    return view;
}

void CStationPort::SetActivity(EPortActivity activity, const std::string& strDetail)
{
    std::lock_guard guard(m_lock);
    m_status.activity = activity;
    m_status.strDetail = strDetail;
}

void CStationPort::Emit(EPortEvent kind, const std::string& strText)
{
    SPortEvent event;
    event.strPort = m_config.strName;
    event.kind = kind;
    event.strText = strText;
    {
        std::lock_guard guard(m_lock);
        event.nUnit = m_status.nUnit;
    }
    m_owner.TakeEvent(event);
}

void CStationPort::Attach(CReceiverSession& session)
{
    session.SetMessageSink(this);
    const std::string& strDevice =
        m_strSessionDevice.empty() ? m_config.strPath : m_strSessionDevice;
    if (!strDevice.empty())
    {
        session.SetDevicePath(strDevice);
    }
    if (m_fnSessionSetup)
    {
        m_fnSessionSetup(session);
    }
    std::lock_guard guard(m_lock);
    m_pSession = &session;
    if (m_bStopNow || (m_bEnding && !m_gate.IsHeld()))
    {
        session.RequestStop();
    }
}

void CStationPort::FollowDevice()
{
    if (!m_binding.Resolve().empty())
    {
        m_strSessionDevice = m_binding.GetOpenPath();
    }
    ShowIdentity();
}

void CStationPort::ShowIdentity()
{
    const SPortIdentity& identity = m_binding.GetIdentity();
    std::lock_guard guard(m_lock);
    m_status.strUsbPath = identity.strUsbPath;
    m_status.strAdapterSerial = identity.strAdapterSerial;
}

void CStationPort::Detach()
{
    std::lock_guard guard(m_lock);
    m_pSession = nullptr;
    m_pLiveState = nullptr;
    m_pLiveLoader = nullptr;
}

bool CStationPort::Pause(unsigned nMilliseconds)
{
    if (IsEnding())
    {
        return false;
    }
    if (m_pPauseClock != nullptr)
    {
        m_pPauseClock->Wait(nMilliseconds);
        return !IsEnding();
    }
    return m_pause.Wait(nMilliseconds) && !IsEnding();
}

EMessageAnswer CStationPort::ShowMessage(const SMessage& message)
{
    m_strLastMessage = message.strDetail.empty() ? message.strText : message.strDetail;
    if (message.buttons == EMessageButtons::YesNo)
    {
        return m_config.bReinstall ? EMessageAnswer::Yes : EMessageAnswer::No;
    }
    return EMessageAnswer::Ok;
}

const std::string& CStationPort::ImageSha256(CLoader& loader)
{
    if (m_strImageSha256.empty())
    {
        const unsigned char* pData = nullptr;
        const std::uint32_t nSize = loader.LoadImageResource(BuildInfo::kImageResourceId, &pData);
        m_strImageSha256 = CSha256::ToHex(CSha256::Of(pData, nSize));
    }
    return m_strImageSha256;
}

void CStationPort::Loop()
{
    SetActivity(EPortActivity::Starting);
    while (!IsEnding())
    {
        const auto tryStart = std::chrono::steady_clock::now();
        const ETry result = TryForUnit();
        if (result == ETry::Ended)
        {
            break;
        }
        if (result == ETry::Unit)
        {
            continue; // the unit was taken off, or the station ends: no pause is owed
        }
        // At most one try every 2 s, whatever a try found. (A test's clock takes the whole
        // pause: its tries take no real time.)
        const auto nElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - tryStart)
                                    .count();
        const unsigned nPauseMs = m_pPauseClock != nullptr ? kTryPaceMs
                                  : nElapsedMs >= kTryPaceMs
                                      ? 0u
                                      : kTryPaceMs - static_cast<unsigned>(nElapsedMs);
        if (nPauseMs > 0 && !Pause(nPauseMs))
        {
            break;
        }
    }
    SetActivity(EPortActivity::Ended);
    Emit(EPortEvent::Ended, "no more units on this port");
    m_bEnded = true;
}

CStationPort::ETry CStationPort::TryForUnit()
{
    SUnitFacts facts;
    facts.start = std::chrono::system_clock::now();
    facts.startSteady = std::chrono::steady_clock::now();
    facts.strDevice = m_binding.Resolve();
    ShowIdentity();
    if (facts.strDevice.empty() && m_binding.IsBound())
    {
        // Its adapter is away: no other device is tried in its place, whatever has its COM
        // number or node now.
        const std::string strDetail = "the adapter (" +
                                      CPortIdentity::Describe(m_binding.GetIdentity()) +
                                      ") went away. Looked for again every 2 s.";
        if (strDetail != m_strLastWaiting)
        {
            m_strLastWaiting = strDetail;
            SetActivity(EPortActivity::Fault, "the adapter went away");
            Emit(EPortEvent::Fault, strDetail);
        }
        return ETry::PortDown;
    }
    m_strSessionDevice = m_binding.GetOpenPath();
    CLoadState state;
    std::unique_ptr<CLoaderQM300> pLoader =
        BeginLoad(state, m_config.nCom, [this](CLoader& loader) {
            auto& qm300 = static_cast<CLoaderQM300&>(loader);
            qm300.SetProbeRate(&m_nNextProbeRate);
            qm300.SetUnitGate(&m_gate);
            Attach(loader.GetSession());
            if (m_fnLoaderSetup)
            {
                m_fnLoaderSetup(loader);
            }
        });
    {
        std::lock_guard guard(m_lock);
        m_pLiveState = &state;
        m_pLiveLoader = pLoader.get();
    }
    m_strLastMessage.clear();
    const std::string strSha256 = ImageSha256(*pLoader);
    pLoader->Load();
    Detach();
    facts.load = EndLoad(
        state, std::move(pLoader),
        [&] {
            facts.strInfoReply = state.GetInfoReply();
            facts.nReceiverPort = state.GetReceiverPort();
            facts.strModel = state.GetDeviceModel();
            facts.nBytesSent = state.GetProgress();
        },
        nullptr);
    // Kept by the reset: the version the device answered with (when it answered).
    facts.strVersion = facts.strModel.empty() ? std::string() : state.GetFirmware();
    // The next try asks first where its receiver answered last.
    if (facts.load.nFoundBaudRate > 0)
    {
        m_nNextProbeRate = facts.load.nFoundBaudRate;
    }

    if (facts.load.bImageDamaged)
    {
        SPortEvent event;
        event.strPort = m_config.strName;
        event.kind = EPortEvent::Fault;
        event.strText = "this program's own firmware image is damaged: " + m_strLastMessage;
        event.bFatal = true;
        SetActivity(EPortActivity::Fault, "the program's image is damaged");
        m_owner.TakeEvent(event);
        return ETry::Ended;
    }
    if (m_gate.IsHeld())
    {
        m_strImageSha256 = strSha256;
        FinishUnit(facts);
        return ETry::Unit;
    }
    if (IsEnding())
    {
        return ETry::Ended;
    }
    if (facts.load.status == STATUS_INVALID_PORT || facts.load.status == STATUS_CONNECTION_LOST)
    {
        const std::string strWhy =
            facts.load.status == STATUS_INVALID_PORT ? m_strLastMessage : "the port went away";
        const bool bEnded = !strWhy.empty() && strWhy.back() == '.';
        const std::string strDetail =
            strWhy + (bEnded ? " " : ". ") + "Looked for again every 2 s.";
        if (strDetail != m_strLastWaiting)
        {
            m_strLastWaiting = strDetail;
            SetActivity(EPortActivity::Fault, strWhy);
            Emit(EPortEvent::Fault, strDetail);
        }
        return ETry::PortDown;
    }
    const std::string strReason = WaitingReason(facts);
    if (strReason != m_strLastWaiting)
    {
        m_strLastWaiting = strReason;
        SetActivity(EPortActivity::Waiting, strReason);
        Emit(EPortEvent::Waiting, "waiting for a unit (" + strReason + ")");
    }
    return ETry::NoUnit;
}

void CStationPort::FinishUnit(const SUnitFacts& facts)
{
    const SLoadResult& load = facts.load;
    SUnitEntry entry;
    entry.start = facts.start;
    entry.strPort = m_config.strComName;
    entry.strDevice = facts.strDevice;
    entry.strReceiverInfo = facts.strInfoReply;
    if (facts.nReceiverPort >= 0 && facts.nReceiverPort < 5)
    {
        entry.cReceiverPort = kReceiverPortNames[facts.nReceiverPort];
    }
    entry.nReceiverRate = load.nFoundBaudRate;
    entry.strModel = facts.strModel;
    entry.strVersionBefore = facts.strVersion;
    entry.nBytesSent = facts.nBytesSent;
    entry.strImageSha256 = m_strImageSha256;
    entry.strToolVersion = BuildInfo::kToolVersion;
    entry.strUsbPath = m_binding.GetIdentity().strUsbPath;
    entry.strAdapterSerial = m_binding.GetIdentity().strAdapterSerial;
    {
        std::lock_guard guard(m_lock);
        entry.nUnit = m_status.nUnit;
    }

    std::optional<SUnitAnswer> answer;
    if (load.bImageComplete && !m_bStopNow)
    {
        FollowDevice();
        SetActivity(EPortActivity::Verifying);
        Emit(EPortEvent::Verifying, "asking the device which firmware it runs now");
        CLoadState state;
        state.SetPort(m_config.nCom);
        CVersionCheck check(state, load.nBaudRateNow);
        // The unit may be taken off and the next one put on while it is asked: only its own
        // answer confirms it, and the newcomer's is left for the newcomer's own entry.
        check.SetIdentity(Identity(facts, {facts.strVersion, BuildInfo::kFirmwareVersion}));
        Attach(check.GetSession());
        check.Run();
        Detach();
        const CVersionCheck::SResult& result = check.GetResult();
        answer = SUnitAnswer{result.bAnswered,  result.bThisProduct, check.IsConfirmed(),
                             result.strVersion, result.bLost,        result.bOtherUnit};
        entry.strVersionAfter = result.bAnswered ? result.strVersion : std::string();
    }
    const SUnitResult judged = JudgeUnit(load, entry.cReceiverPort, answer, m_nStopCode.load());
    entry.nResult = judged.nCode;
    entry.strResult = judged.strWords;
    entry.bPassed = judged.bPassed;
    entry.end = std::chrono::system_clock::now();
    entry.dDurationSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - facts.startSteady).count();

    SPortEvent event;
    event.strPort = m_config.strName;
    event.kind = EPortEvent::Recorded;
    event.nUnit = entry.nUnit;
    event.strText = entry.strResult;
    event.bHalfWritten = judged.bHalfWritten;
    event.bRecorded = m_owner.RecordEntry(entry);
    {
        std::lock_guard guard(m_lock);
        m_status.strLast = entry.strResult;
        m_status.bLastPassed = entry.bPassed;
        m_status.strLastModel = entry.strModel;
        m_status.strLastBefore = entry.strVersionBefore;
        m_status.strLastAfter = entry.strVersionAfter;
        ++(entry.bPassed ? m_status.nPassed : m_status.nFailed);
    }
    event.entry = std::move(entry);
    m_owner.TakeEvent(event);
    m_gate.Release();
    m_pKeepAwake.reset();

    if (answer && (answer->bLost || answer->bOtherUnit))
    {
        // The unit has gone already; whatever answers now is the next one, and is served as such.
        Emit(EPortEvent::Removed, answer->bLost ? "unit taken off" : "unit replaced by another");
        return;
    }
    if (!IsEnding() && !m_gate.IsClosed())
    {
        // As it answers now: with the version it confirmed or still runs, or (silent) either.
        std::vector<std::string> versions = {facts.strVersion, BuildInfo::kFirmwareVersion};
        if (answer && answer->bAnswered)
        {
            versions = {answer->strVersion};
        }
        // A unit whose receiver refused the PC's port is watched through that receiver.
        WaitForRemoval(load.nBaudRateNow, load.status != STATUS_CANNOT_REPROGRAM_PORT,
                       Identity(facts, versions));
    }
}

SUnitIdentity CStationPort::Identity(const SUnitFacts& facts, std::vector<std::string> versions)
{
    return SUnitIdentity{facts.strInfoReply, facts.strModel, std::move(versions)};
}

void CStationPort::WaitForRemoval(int nRate, bool bAskDevice, const SUnitIdentity& identity)
{
    SetActivity(EPortActivity::AwaitingRemoval);
    Emit(EPortEvent::Remove, "remove the unit");
    FollowDevice();
    CLoadState state;
    state.SetPort(m_config.nCom);
    CRemovalWatch watch(state, nRate > 0 ? nRate : 19200,
                        bAskDevice ? CRemovalWatch::EAsk::Device : CRemovalWatch::EAsk::Receiver,
                        identity);
    Attach(watch.GetSession());
    const CRemovalWatch::EEnding ending = watch.Run();
    Detach();
    switch (ending)
    {
    case CRemovalWatch::EEnding::Removed:
        Emit(EPortEvent::Removed, "unit taken off");
        break;
    case CRemovalWatch::EEnding::PortGone:
        Emit(EPortEvent::Removed, "unit taken off with its port");
        break;
    case CRemovalWatch::EEnding::Replaced:
        // No pause: the newcomer is looked for at once, and is a unit of its own.
        Emit(EPortEvent::Removed, "unit replaced by another");
        break;
    case CRemovalWatch::EEnding::Stopped:
        break;
    }
}
