/*
 * Pins down CLoadState, the record that a worker fills during a load and a window reads, and the
 * table of status codes with their texts. Its setters come in two kinds: some store a value, raise
 * a changed flag and call a listener, others only store. The SetterKind suite runs one setter per
 * case on a fresh record and checks both the stored value and whether the change was told. The
 * other tests cover the initial values, the range of the receiver port, Reset, the status table
 * and reading the firmware text while another thread replaces it.
 */
#include "LoadState.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <string>
#include <thread>

namespace
{

TEST(LoadState, NewRecordHasTheInitialValues)
{
    CLoadState state;
    EXPECT_EQ(state.GetStatus(), STATUS_NOT_CONNECTED);
    EXPECT_EQ(state.GetModeOrPort(), -1);
    // The initial 5 lies outside the indexes 0 to 4 that SetReceiverPort takes, so a new record
    // differs from one in which a port has been stored.
    EXPECT_EQ(state.GetReceiverPort(), 5);
    EXPECT_FALSE(state.IsLoading());
    EXPECT_FALSE(state.IsFirmwareKnown());
    EXPECT_EQ(state.GetFirmware(), "");
    EXPECT_EQ(state.GetBaudRate(), 0);
    EXPECT_EQ(state.GetChunkDelay(), 0);
    EXPECT_EQ(state.GetDeviceType(), 0);
    // Building a record raises no flag, so a reader is not told of a change before a setter has
    // run.
    EXPECT_FALSE(state.TakeChanged());
}

// Holds the setter and the check of its result as functions, so that one test body serves setters
// with different argument types.
struct SSetterCase
{
    const char* name;
    std::function<void(CLoadState&)> set;
    // True when one call of the setter raises the changed flag and calls the listener once.
    bool notifies;
    std::function<bool(const CLoadState&)> stored; // the new value can be read
};

// Test logs name each case, not its bytes.
void PrintTo(const SSetterCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

// Adds nothing to its base class; it gives the two test bodies and the list of cases a common
// suite name.
class SetterKind : public ::testing::TestWithParam<SSetterCase>
{
};

TEST_P(SetterKind, RaisesTheChangedFlagOnlyWhenNotifying)
{
    CLoadState state;
    GetParam().set(state);
    EXPECT_EQ(state.TakeChanged(), GetParam().notifies);
    // TakeChanged clears the flag as it reads it, so a second call returns false for both kinds of
    // setter.
    EXPECT_FALSE(state.TakeChanged()) << "the flag is taken once";
    // Checked for the silent setters too: a setter that tells nobody must still store its value.
    EXPECT_TRUE(GetParam().stored(state));
}

// A reader that takes the flag must find the value that raised it: a notifying setter stores
// first and raises the flag (and tells a listener) after. The listener runs where the flag is
// raised, so it sees exactly what a reader on another thread could see at that moment.
TEST_P(SetterKind, StoresTheValueBeforeItTellsOfTheChange)
{
    CLoadState state;
    int nNotified = 0;
    // The listener is set before the setter runs and checks the value from inside that call. A
    // check after the call could not show the order, since by then both steps are done.
    state.SetChangeListener([&] {
        ++nNotified;
        EXPECT_TRUE(GetParam().stored(state)) << "told of the change before the value was stored";
    });
    GetParam().set(state);
    // The count is needed beside the check in the listener, which would pass unnoticed if the
    // listener were not called at all. It also catches a silent setter that notifies and a
    // notifying one that does so twice.
    EXPECT_EQ(nNotified, GetParam().notifies ? 1 : 0);
}

// SameStatusAgain stores the status a new record already has and still expects to be told:
// SetStatus reports each call, not each difference. SetBaudRate(19200), by contrast, moves away
// from the initial 0, so its check can hold only after the store. The case names become part of
// the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    LoadState, SetterKind,
    ::testing::Values(
        SSetterCase{"BaudRate", [](CLoadState& s) { s.SetBaudRate(19200); }, true,
                    [](const CLoadState& s) { return s.GetBaudRate() == 19200; }},
        SSetterCase{"Port", [](CLoadState& s) { s.SetPort(3); }, true,
                    [](const CLoadState& s) { return s.GetPort() == 3; }},
        SSetterCase{"InfoReceived", [](CLoadState& s) { s.SetInfoReceived(true); }, true,
                    [](const CLoadState& s) { return s.IsInfoReceived(); }},
        SSetterCase{"Loading", [](CLoadState& s) { s.SetLoading(true); }, true,
                    [](const CLoadState& s) { return s.IsLoading(); }},
        SSetterCase{"Status", [](CLoadState& s) { s.SetStatus(STATUS_CONNECTED); }, true,
                    [](const CLoadState& s) { return s.GetStatus() == STATUS_CONNECTED; }},
        SSetterCase{"SameStatusAgain", [](CLoadState& s) { s.SetStatus(STATUS_NOT_CONNECTED); },
                    true,
                    [](const CLoadState& s) { return s.GetStatus() == STATUS_NOT_CONNECTED; }},
        SSetterCase{"FirmwareKnown", [](CLoadState& s) { s.SetFirmwareKnown(true); }, true,
                    [](const CLoadState& s) { return s.IsFirmwareKnown(); }},
        SSetterCase{"ProgressTotal", [](CLoadState& s) { s.SetProgressTotal(10); }, true,
                    [](const CLoadState& s) { return s.GetProgressTotal() == 10; }},
        SSetterCase{"Progress", [](CLoadState& s) { s.SetProgress(7); }, true,
                    [](const CLoadState& s) { return s.GetProgress() == 7; }},
        SSetterCase{"ChunkDelay", [](CLoadState& s) { s.SetChunkDelay(20); }, true,
                    [](const CLoadState& s) { return s.GetChunkDelay() == 20; }},
        SSetterCase{"SecondsLeft", [](CLoadState& s) { s.SetSecondsLeft(5); }, true,
                    [](const CLoadState& s) { return s.GetSecondsLeft() == 5u; }},
        SSetterCase{"RestoreBaudRate", [](CLoadState& s) { s.SetRestoreBaudRate(57600); }, false,
                    [](const CLoadState& s) { return s.GetRestoreBaudRate() == 57600; }},
        SSetterCase{"Firmware", [](CLoadState& s) { s.SetFirmware("1.6.1"); }, false,
                    [](const CLoadState& s) { return s.GetFirmware() == "1.6.1"; }},
        SSetterCase{"DeviceType", [](CLoadState& s) { s.SetDeviceType(3); }, false,
                    [](const CLoadState& s) { return s.GetDeviceType() == 3; }},
        SSetterCase{"ModeOrPort", [](CLoadState& s) { s.SetModeOrPort(2); }, false,
                    [](const CLoadState& s) { return s.GetModeOrPort() == 2; }},
        SSetterCase{"ReceiverPort", [](CLoadState& s) { s.SetReceiverPort(1); }, false,
                    [](const CLoadState& s) { return s.GetReceiverPort() == 1; }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(LoadState, ReceiverPortTakesOnlyTheFivePortIndexes)
{
    struct
    {
        int stored;
        int expected;
    } const cases[] = {{0, 0}, {1, 1}, {4, 4}, {5, 1}, {7, 1}, {-1, 1}, {-100, 1}};
    for (const auto& c : cases)
    {
        CLoadState state;
        // Starting from 1 matters: on a new record, which holds 5, storing 5 would look the same
        // whether it was taken or refused. The expected 1 after 5, 7, -1 and -100 is therefore the
        // port stored here, still in place.
        state.SetReceiverPort(1);
        state.SetReceiverPort(c.stored);
        EXPECT_EQ(state.GetReceiverPort(), c.expected) << "after storing " << c.stored;
    }
}

TEST(LoadState, ResetClearsThePerLoadFieldsAndKeepsTheRest)
{
    CLoadState state;
    // The fields that Reset clears are first given values other than their cleared ones, so a
    // field it misses shows below. The receiver port and the mode also differ from a new record's
    // 5 and -1, which shows that they are kept and not set back to their start.
    state.SetPort(3);
    state.SetInfoReceived(true);
    state.SetFirmware("1.6.1");
    state.SetModeOrPort(1);
    state.SetReceiverPort(1);
    state.SetBaudRate(19200);
    state.SetRestoreBaudRate(57600);
    state.SetChunkDelay(20);
    state.SetLoading(true);
    state.SetFirmwareKnown(true);
    state.SetProgressTotal(1000);
    state.SetProgress(500);
    state.SetSecondsLeft(12);
    state.SetDeviceType(3);
    state.SetStatus(STATUS_UPDATING_FIRMWARE);

    state.Reset();

    // The notifying setters above raised the flag and nobody has taken it, so Reset must also drop
    // a change that is still pending.
    EXPECT_FALSE(state.TakeChanged()) << "a reset by itself never causes a redraw";
    EXPECT_FALSE(state.IsLoading());
    EXPECT_FALSE(state.IsFirmwareKnown());
    EXPECT_EQ(state.GetProgress(), 0u);
    EXPECT_EQ(state.GetProgressTotal(), 0u);
    EXPECT_EQ(state.GetSecondsLeft(), 0u);
    EXPECT_EQ(state.GetDeviceType(), 0);
    EXPECT_EQ(state.GetBaudRate(), 0);
    EXPECT_EQ(state.GetRestoreBaudRate(), 0);
    EXPECT_EQ(state.GetChunkDelay(), 0);
    EXPECT_EQ(state.GetStatus(), STATUS_NOT_CONNECTED);

    // These fields outlive a load. The firmware text stays although IsFirmwareKnown has gone back
    // to false, so the presence of a text does not mean that the flag is set.
    EXPECT_EQ(state.GetPort(), 3);
    EXPECT_TRUE(state.IsInfoReceived());
    EXPECT_EQ(state.GetFirmware(), "1.6.1");
    EXPECT_EQ(state.GetModeOrPort(), 1);
    EXPECT_EQ(state.GetReceiverPort(), 1);
}

TEST(LoadStatus, EveryCodeHasItsText)
{
    // The numbers are written out beside the enumerators, so renumbering one fails here even when
    // its text moves along with it. They have gaps, so a status cannot serve as an index into a
    // list of texts.
    struct
    {
        LoadStatus status;
        int number;
        const char* text;
    } const table[] = {
        {STATUS_NOT_CONNECTED, 0, "Status: Not Connected"},
        {STATUS_DETECTING_BAUD, 1, "Status: Detecting Baud Rate"},
        {STATUS_CONNECTED, 2, "Status: Connected"},
        {STATUS_INVALID_PORT, 3, "Status: Can't Connect, Invalid COM Port"},
        {STATUS_DETECTING_FIRMWARE, 6, "Status: Detecting Firmware"},
        {STATUS_UPDATE_COMPLETE, 8, "Status: Firmware Update Complete"},
        {STATUS_UPDATING_FIRMWARE, 9, "Status: Updating Firmware"},
        {STATUS_DEVICE_NOT_DETECTED, 10, "Status: Device Not Detected"},
        {STATUS_NO_UPDATE_REQUIRED, 22, "Status: Update Aborted, No Update Required"},
        {STATUS_FIRMWARE_SAME, 41, "Status: Firmware is the same"},
        {STATUS_INCOMPATIBLE_PRODUCT, 42, "Status: Incompatible product"},
        {STATUS_CANNOT_REPROGRAM_PORT, 51, "Status: Can't reprogram on this port"},
        {STATUS_RESTORING_SETTINGS, 52, "Status: Restoring Settings"},
        {STATUS_CONNECTION_LOST, 53, "Status: Connection Lost, Update Incomplete"},
    };
    for (const auto& row : table)
    {
        EXPECT_EQ(static_cast<int>(row.status), row.number);
        EXPECT_EQ(GetStatusText(row.status), row.text);
        EXPECT_TRUE(IsKnownStatus(row.number));
    }
}

TEST(LoadStatus, AValueOutsideTheTableHasNoText)
{
    // These values lie in the gaps of the table, such as 4, 5 and 7, right after its last entry at
    // 54, and far outside it. A check of the lowest and highest code alone would wrongly accept
    // those in the gaps.
    for (int value : {4, 5, 7, 11, 21, 40, 50, 54, -1, 1000})
    {
        EXPECT_EQ(GetStatusText(static_cast<LoadStatus>(value)), "") << value;
        EXPECT_FALSE(IsKnownStatus(value)) << value;
    }
}

// The window's thread copies the firmware text while the worker replaces it; a torn copy would
// show a mix of two versions (and is undefined behaviour, which the sanitizer builds catch).
TEST(LoadState, FirmwareTextIsPublishedWhole)
{
    CLoadState state;
    // The two texts differ in length and in letter, so a mix of one's size or bytes with the
    // other's equals neither.
    const std::string a(64, 'a');
    const std::string b(200, 'b');
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
        {
            state.SetFirmware(i % 2 ? a : b);
        }
    });
    for (int i = 0; i < 20000; ++i)
    {
        const std::string seen = state.GetFirmware();
        // Empty is allowed because the first read may come before the writer's first store.
        ASSERT_TRUE(seen.empty() || seen == a || seen == b);
    }
    writer.join();
}

} // namespace
