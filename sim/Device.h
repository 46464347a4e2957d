#pragma once

#include "HexLoader.h"
#include "Report.h"
#include "SimOptions.h"
#include "World.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tsim
{

// The device on the receiver's port C. In normal running it answers "$JN2KMODE" (its mode) and
// "$JVERSION" (model and firmware) a moment after each query, and "$JSERIALMODE" switches it to
// serial mode. "$JAPPTRANSFER" puts it into its loader (CHexLoader); after a good image it
// restarts with the new firmware and announces its version and mode (or, as the after-update
// option says, keeps silent for good, or comes back with its old firmware). After a bad image it
// stays in its loader, waiting for a new stream.
//
// Threading: the thread that drives the simulator.
class CDevice
{
public:
    using Output = std::function<void(const std::string& strBytes)>;

    static constexpr std::uint64_t kAnswerDelayMs = 20;
    static constexpr std::uint64_t kRestartDelayMs = 1200;

    CDevice(CWorld& world, const SSimOptions& options);
    // Takes its pending answers and restart with it (a device unplugged says nothing more).
    ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // Where the device's output goes (the receiver's port C).
    void SetOutput(Output fnOutput) { m_fnOutput = std::move(fnOutput); }

    // Bytes arriving on the device's serial input.
    void OnBytes(std::string_view bytes);

    // The bytes stopped coming for good (pass-through ended, line dropped, run ended): a HEX
    // stream in progress gets its bad verdict.
    void OnStreamEnded();

    bool InLoader() const { return m_eState == EState::Loader; }
    // Bytes it has received on its serial input (relayed commands, pass-through).
    std::uint64_t BytesHeard() const { return m_nBytesHeard; }
    SDeviceSnapshot Snapshot() const;
    // The memory image of the most recent stream that reached a verdict (empty before that).
    const CSparseImage& LastImage() const { return m_lastImage; }

private:
    enum class EState
    {
        Running,
        Loader,
        Restarting
    };

    void HandleLine(const std::string& strLine);
    void Answer(const std::string& strBody);
    std::string ModeBody() const;
    void TakeVerdict();
    void Restart();

    CWorld& m_world;
    const std::uint64_t m_nOwner; // of its timed effects
    Output m_fnOutput;
    EState m_eState = EState::Running;
    std::string m_strModel;
    std::string m_strStartVersion;
    std::string m_strVersion;
    std::string m_strNewVersion;
    bool m_bSerialMode;
    bool m_bSilent;
    unsigned m_nVersionAfter;
    EAfterUpdate m_eAfterUpdate;
    std::uint64_t m_nVersionAsked = 0;
    std::uint64_t m_nBytesHeard = 0;
    bool m_bRestarted = false;
    std::optional<std::uint64_t> m_nAnnouncedSize;
    std::string m_strLine;
    std::unique_ptr<CHexLoader> m_pLoader;
    CSparseImage m_lastImage;
};

} // namespace tsim
