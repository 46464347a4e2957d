#pragma once

#include "Device.h"
#include "Receiver.h"
#include "Report.h"
#include "SimOptions.h"
#include "World.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsim
{

// What sits at the far end of the PC's cable: the receiver and the device on its port C. Without
// a unit list (SSimOptions::units) they are there for the whole run. With one, it is a
// production bench's fixture on which units come and go, one at a time, in the list's order:
//
// - a unit arrives after its gap (the first at once unless it sets one), with a receiver of its
//   own when the one before took its receiver along;
// - its wait begins when the tool first asks its device something (or, while it has not, with
//   the first command line the receiver understood): a unit that is not in its loader when its
//   wait is over is taken off (a unit the tool will not load);
// - a unit whose loader gave a verdict is taken off its stay after the last one; one left in its
//   loader without a verdict (the tool gave up on it), once its device has heard nothing for its
//   wait;
// - a unit with drop-after is taken off as that many pass-through bytes have reached it.
//
// Taking a unit off (ERemoval) takes its device off port C; with "receiver" the receiver too, so
// that nothing on the PC's line answers any more; with "port" also the PC's port itself (through
// the port hook: the terminal hangs up and its link goes), which the next unit brings back.
// After the last unit the fixture stays empty for the run's gap, and then AllUnitsGone.
//
// Threading: the thread that drives the simulator.
class CFixture
{
public:
    // bPresent false: close the PC's port; true: make it again, the receiver at nRate.
    using PortHook = std::function<void(bool bPresent, unsigned nRate)>;

    CFixture(CWorld& world, const SSimOptions& options);
    ~CFixture();
    CFixture(const CFixture&) = delete;
    CFixture& operator=(const CFixture&) = delete;

    void SetPortHook(PortHook fnHook) { m_fnPortHook = std::move(fnHook); }
    // Puts the first unit on (or begins the gap before it).
    void Start();

    bool HasUnitList() const { return m_bUnitList; }
    // Every unit of the list has come and gone, and the fixture has been empty for the gap.
    bool AllUnitsGone() const { return m_bAllGone; }
    // The rate of the PC's port as the first receiver begins.
    unsigned FirstRate() const { return m_plans.front().options.nPcRate; }

    // Bytes from the PC, as CReceiver::OnPcBytes takes them; what reaches no receiver is lost.
    // Fewer are taken only for a stall (TakeStall) or, without a unit list, the drop fault
    // (DropRequested: the owner pulls the cable).
    std::size_t OnPcBytes(std::string_view bytes, unsigned nLineSpeed);
    bool DropRequested() const;
    bool TakeStall();
    // Output waiting for the PC, oldest first (a receiver's that was taken off included).
    std::vector<SPcOutput> TakeOutput();
    bool PassingThrough() const;
    void OnLineDropped();
    void OnRunEnded();

    SReceiverSnapshot ReceiverSnapshot() const;
    SDeviceSnapshot DeviceSnapshot() const;
    std::vector<SUnitRecord> UnitRecords() const;
    // The memory image of the most recent stream that reached a verdict, on any unit.
    const CSparseImage& LastImage() const { return m_lastImage; }

private:
    void Arrive(std::size_t nIndex);
    void MakeReceiver(const SSimOptions& options);
    void Remove(const std::string& strWhy);
    void TakeOffDevice();
    void TakeOffReceiver(bool bKeepOutput);
    void ScheduleNext(std::size_t nRemoved);
    // Takes note of what the unit on the fixture has been through: spoken to, loader, verdicts.
    void Notice();
    void OnWaitOver(std::size_t nIndex);
    void ScheduleWait(std::size_t nIndex, std::uint64_t nFromMs);
    void OnLoaderIdle(std::size_t nIndex);
    void OnStayOver(std::size_t nIndex, std::uint64_t nStay);
    void SetPort(bool bPresent, unsigned nRate);

    CWorld& m_world;
    const std::vector<SUnitPlan> m_plans;
    const bool m_bUnitList;
    const std::uint64_t m_nFinalGapMs;
    PortHook m_fnPortHook;

    std::unique_ptr<CDevice> m_pDevice;
    std::unique_ptr<CReceiver> m_pReceiver;
    bool m_bPortPresent = true;
    bool m_bReceiverMade = false;       // the stall fault belongs to the first receiver only
    std::uint32_t m_nReceiversMade = 0; // each one has a serial number of its own

    std::vector<SUnitRecord> m_records;
    std::optional<std::size_t> m_nOn; // the unit on the fixture
    std::size_t m_nCommandsSeen = 0;  // of the report's, looked at for the unit on the fixture
    std::size_t m_nVerdictsSeen = 0;
    std::uint64_t m_nStay = 0;       // counts the verdicts: a stay is over only after the last one
    std::uint64_t m_nBytesHeard = 0; // by the device on the fixture, when last looked at
    std::uint64_t m_nLastHeardMs = 0;
    bool m_bAllGone = false;

    std::vector<SPcOutput> m_leftOutput;
    SReceiverSnapshot m_lastReceiver;
    SDeviceSnapshot m_lastDevice;
    CSparseImage m_lastImage;
};

} // namespace tsim
