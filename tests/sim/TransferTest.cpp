#include "HexImage.h"
#include "SimRig.h"
#include "SimSha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// A prefix match, so a test can name a sentence without its trailing fields. A sentence shorter
// than the prefix does not match, and an empty list gives false.
bool Contains(const std::vector<std::string>& sentences, const std::string& strPrefix)
{
    return std::any_of(sentences.begin(), sentences.end(), [&](const std::string& s) {
        return s.compare(0, strPrefix.size(), strPrefix) == 0;
    });
}

// Up to the decision to update, as the tool goes: probe at the receiver's rate, move it to
// 19200, reopen, ask for the port, quiet it, ask the device.
std::vector<std::string> Prepare(CSimRig& rig)
{
    // Sentences from every step are gathered in one list, so a caller can check an answer without
    // knowing which step brought it.
    std::vector<std::string> all;
    const auto take = [&all](const std::string& strBytes) {
        const auto sentences = GoodSentences(strBytes);
        all.insert(all.end(), sentences.begin(), sentences.end());
    };
    take(rig.Line("\r\n$JCONN,X\r\n$JOFF", 200));
    take(rig.Line("\r\n$JI", 400));
    take(rig.Line("\r\n$JBAUD,19200", 250));
    // $JBAUD moved the receiver's side only. Until the PC's port is reopened at the same rate, the
    // answers to the later questions would not be readable.
    rig.Reopen(19200);
    take(rig.Line("\r\n$JSHOW", 300));
    take(rig.Wait(500));
    // Periodic output is stopped before the device is asked, so the wait that follows holds its
    // answers rather than a stream of positions.
    take(rig.Line("\r\n$JOFF", 1000));
    take(rig.Line("\r\n$JRELAY,PORTC,$JN2KMODE\r\n$JRELAY,PORTC,$JVERSION", 1000));
    return all;
}

// The entry for a device that answered, then the image in 50-byte pieces, then the end.
void TransferAnswering(CSimRig& rig, const std::string& strImage)
{
    // Two pass-through sessions are used. The first announces the size to the device; leaving it
    // lets the receiver itself take the $JBAUD for port C, which would otherwise go to the device
    // as data. The second session carries the image.
    rig.Line("$JCONN,C", 50);
    for (int i = 0; i < 5; ++i)
    {
        // The doubled backslash sends a backslash and the letter n as two characters, not a line
        // feed. The line is repeated five times, and the last one gets the long wait before
        // pass-through is left.
        rig.Line("\r\n$JAPPTRANSFER," + std::to_string(strImage.size()) + "\\n", i < 4 ? 50 : 1000);
    }
    rig.Line("\r\n$JCONN,X", 1000);
    rig.Line("\r\n$JBAUD,19200,PORTC", 100);
    rig.Line("\r\n$JCONN,C", 1000);
    for (std::size_t i = 0; i < strImage.size(); i += 50)
    {
        // substr shortens the last piece by itself, so the image need not be a multiple of 50
        // bytes.
        rig.Send(strImage.substr(i, 50), 20);
    }
    rig.Wait(100);
    // The leading CR LF is still pass-through data. A stream that has had its end record ignores
    // it, but an open one takes it as two more bytes.
    rig.Line("\r\n$JCONN,X", 100);
}

TEST(Transfer, AnsweringDeviceTakesTheImageAndComesBackWithTheNewVersion)
{
    tsim::SSimOptions options;
    CSimRig rig(options);
    const auto before = Prepare(rig);
    EXPECT_TRUE(Contains(before, ">JI,"));
    EXPECT_TRUE(Contains(before, ">JSHOW,THISPORT,PORTA"));
    EXPECT_TRUE(Contains(before, ">JVERSION,TOLVAN_N2K,1.6.1,"));
    EXPECT_TRUE(Contains(before, ">JN2KMODE"));

    const std::string strImage = MakeHexImage(300);
    TransferAnswering(rig, strImage);
    rig.Line("\r\n$JBAUD,57600", 500);

    tsim::SReport report = rig.Sim().GetReport();
    ASSERT_EQ(report.verdicts.size(), 1u);
    const tsim::SVerdict& verdict = report.verdicts[0];
    EXPECT_TRUE(verdict.bOk) << verdict.strError << " on line " << verdict.nErrorLine;
    EXPECT_EQ(verdict.nHexBytes, strImage.size());
    EXPECT_EQ(verdict.strSha256, tsim::CSha256::Of(strImage));
    // Besides the 300 data records, the image has one record in front of them and the end record.
    // Only the data records count towards nDataBytes: 300 times 16 is 4800.
    EXPECT_EQ(verdict.nRecords, 300u + 2u);
    EXPECT_EQ(verdict.nDataBytes, 300u * 16u);
    EXPECT_EQ(report.device.nAnnouncedSize, std::optional<std::uint64_t>(strImage.size()));
    // One session for the size and one for the image, as TransferAnswering makes them.
    ASSERT_EQ(report.passThroughSessions.size(), 2u);
    EXPECT_EQ(report.passThroughSessions[1].strEnding, "$JCONN,X");
    EXPECT_FALSE(report.receiver.bPassThrough);
    EXPECT_EQ(report.receiver.rates.at('C'), 19200u);
    EXPECT_EQ(report.receiver.rates.at('A'), 57600u); // put back

    // The restart announcement, at the rate the PC's port has now.
    rig.Reopen(57600);
    const auto after = GoodSentences(rig.Wait(2000));
    EXPECT_TRUE(Contains(after, ">JVERSION,TOLVAN_N2K,1.6.2,"));
    EXPECT_TRUE(Contains(after, ">JN2KMODE"));
    report = rig.Sim().GetReport();
    EXPECT_EQ(report.device.strVersion, "1.6.2");
    EXPECT_TRUE(report.device.bRestarted);
    EXPECT_FALSE(report.device.bInLoader);
    const tsim::CSparseImage image = rig.Sim().GetDeviceImage();
    EXPECT_EQ(image.ByteCount(), 300u * 16u);
    // ImageByte gives the expected value from the address alone, so one byte inside the image
    // shows that the data landed where its record said.
    EXPECT_EQ(image.Read(0x8000 + 123), std::optional<std::uint8_t>(ImageByte(0x8000 + 123)));
}

struct SAfterUpdateCase
{
    tsim::EAfterUpdate eMode;
    std::vector<std::string> announcement; // what the device says by itself after its restart
    std::vector<std::string> answers;      // its answers to a relayed mode and version query
    const char* pVersion;                  // the version in the report
};

// The verdict is good in every mode; only what the device says and the version it reports differ.
// Old restarts with the former version, while Silent has the new version in the report but never
// speaks.
TEST(Transfer, AfterAGoodImageTheDeviceComesBackAsItsModeSays)
{
    const std::string strNew = ">JVERSION,TOLVAN_N2K,1.6.2,SN100200,BL2.1";
    const std::string strOld = ">JVERSION,TOLVAN_N2K,1.6.1,SN100200,BL2.1";
    const std::vector<SAfterUpdateCase> cases = {
        {tsim::EAfterUpdate::Announce, {strNew, ">JN2KMODE"}, {">JN2KMODE", strNew}, "1.6.2"},
        {tsim::EAfterUpdate::Old, {strOld, ">JN2KMODE"}, {">JN2KMODE", strOld}, "1.6.1"},
        {tsim::EAfterUpdate::Silent, {}, {}, "1.6.2"},
    };
    for (const SAfterUpdateCase& c : cases)
    {
        const char* pName = tsim::AfterUpdateName(c.eMode);
        tsim::SSimOptions options;
        options.eAfterUpdate = c.eMode;
        CSimRig rig(options);
        Prepare(rig);
        TransferAnswering(rig, MakeHexImage(20));
        rig.Line("\r\n$JBAUD,57600", 500);
        rig.Reopen(57600);
        EXPECT_EQ(GoodSentences(rig.Wait(2000)), c.announcement) << pName;
        // And so it stays, query after query.
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(GoodSentences(
                          rig.Line("\r\n$JRELAY,PORTC,$JN2KMODE\r\n$JRELAY,PORTC,$JVERSION", 1000)),
                      c.answers)
                << pName;
        }
        const tsim::SReport report = rig.Sim().GetReport();
        ASSERT_EQ(report.verdicts.size(), 1u) << pName;
        EXPECT_TRUE(report.verdicts[0].bOk) << pName;
        EXPECT_TRUE(report.device.bRestarted) << pName;
        EXPECT_FALSE(report.device.bInLoader) << pName;
        EXPECT_EQ(report.device.strVersion, c.pVersion) << pName;
    }
}

// With no answers to go by, the size is not announced: port C gets its rate first, then one
// pass-through session holds both the loader entry and the image. The version 2.0.0 differs from
// the usual 1.6.2, so the announcement must come from strNewVersion.
TEST(Transfer, SilentDeviceIsReachedOnTheSilentPath)
{
    tsim::SSimOptions options;
    options.bSilent = true;
    options.strNewVersion = "2.0.0";
    CSimRig rig(options);
    const auto before = Prepare(rig);
    EXPECT_FALSE(Contains(before, ">JVERSION"));
    EXPECT_FALSE(Contains(before, ">JN2KMODE"));

    const std::string strImage = MakeHexImage(20);
    rig.Line("$JBAUD,19200,PORTC", 100);
    rig.Line("$JCONN,C", 1050);
    rig.Line("$JAPPTRANSFER", 4000);
    for (std::size_t i = 0; i < strImage.size(); i += 50)
    {
        rig.Send(strImage.substr(i, 50), 20);
    }
    rig.Wait(100);
    // The new firmware announces itself a moment after the image.
    const auto after = GoodSentences(rig.Line("\r\n$JCONN,X", 2000));
    const tsim::SReport report = rig.Sim().GetReport();
    ASSERT_EQ(report.verdicts.size(), 1u);
    EXPECT_TRUE(report.verdicts[0].bOk) << report.verdicts[0].strError;
    EXPECT_FALSE(report.device.nAnnouncedSize.has_value());
    EXPECT_TRUE(Contains(after, ">JVERSION,TOLVAN_N2K,2.0.0,"));
}

// pEnding must equal the verdict's ending, while pError need only occur somewhere in its error
// text. nLine counts from 1.
struct SBadImageCase
{
    const char* pName;
    std::string strStream;
    const char* pEnding;
    const char* pError;
    std::uint64_t nLine;
    std::size_t nExtra; // bytes after the stream that the loader still took as its own
};

TEST(Transfer, BadImagesGetABadVerdictAndNoRestart)
{
    const std::string strImage = MakeHexImage(10);
    std::string strBadSum = strImage;
    // Line 5 is the fourth data record; break the last digit of its checksum.
    std::size_t nAt = 0;
    for (int i = 0; i < 4; ++i)
    {
        nAt = strBadSum.find("\r\n", nAt) + 2;
    }
    const std::size_t nEnd = strBadSum.find("\r\n", nAt);
    // A 0 becomes 1 and anything else becomes 0, so the digit always changes and the line keeps
    // its length.
    strBadSum[nEnd - 1] = strBadSum[nEnd - 1] == '0' ? '1' : '0';
    // The end record is 11 characters plus CR LF, 13 in all.
    const std::string strNoEnd = strImage.substr(0, strImage.size() - 13);

    const std::vector<SBadImageCase> cases = {
        {"bad checksum", strBadSum, "end record", "checksum", 5, 0},
        // The CR LF in front of "$JCONN,X" goes to the device too: a blank line 12, so the end
        // record was missing from line 13.
        {"missing end record", strNoEnd, "missing end record", "missing end record", 13, 2},
        // ... and it completes a record cut short, which is then malformed.
        {"cut inside a record", strNoEnd.substr(0, 100), "missing end record", "odd number", 3, 2},
    };
    for (const SBadImageCase& c : cases)
    {
        tsim::SSimOptions options;
        CSimRig rig(options);
        Prepare(rig);
        TransferAnswering(rig, c.strStream);
        // A good image is announced within 2000 ms, so silence over 3000 ms means that no restart
        // took place.
        const auto after = GoodSentences(rig.Wait(3000));
        const tsim::SReport report = rig.Sim().GetReport();
        ASSERT_EQ(report.verdicts.size(), 1u) << c.pName;
        const tsim::SVerdict& verdict = report.verdicts[0];
        EXPECT_FALSE(verdict.bOk) << c.pName;
        EXPECT_EQ(verdict.strEnding, c.pEnding) << c.pName;
        EXPECT_NE(verdict.strError.find(c.pError), std::string::npos)
            << c.pName << ": " << verdict.strError;
        EXPECT_EQ(verdict.nErrorLine, c.nLine) << c.pName;
        EXPECT_EQ(verdict.nHexBytes, c.strStream.size() + c.nExtra) << c.pName;
        EXPECT_FALSE(Contains(after, ">JVERSION")) << c.pName;
        EXPECT_EQ(report.device.strVersion, "1.6.1") << c.pName;
        EXPECT_TRUE(report.device.bInLoader) << c.pName;
    }
}

TEST(Transfer, DeviceStaysInItsLoaderAfterABadImageAndTakesTheNextOne)
{
    tsim::SSimOptions options;
    CSimRig rig(options);
    Prepare(rig);
    TransferAnswering(rig, MakeHexImage(5).substr(0, 60));
    // $JAPPTRANSFER is not sent again: the device is still in its loader, so the next pass-through
    // bytes already count as an image.
    rig.Line("\r\n$JCONN,C", 100);
    const std::string strImage = MakeHexImage(5);
    rig.Send(strImage, 100);
    rig.Line("\r\n$JCONN,X", 100);
    const tsim::SReport report = rig.Sim().GetReport();
    ASSERT_EQ(report.verdicts.size(), 2u);
    EXPECT_FALSE(report.verdicts[0].bOk);
    EXPECT_TRUE(report.verdicts[1].bOk);
    EXPECT_EQ(report.verdicts[1].strSha256, tsim::CSha256::Of(strImage));
}

TEST(Transfer, PulledCableEndsTheStreamAsTruncated)
{
    tsim::SSimOptions options;
    // The limit counts pass-through bytes, not image bytes. The 14 bytes of the entry line come
    // first, which leaves 86 for the image: the first piece brings the total to 64 and the second
    // crosses 100.
    options.nDropAfter = 100;
    CSimRig rig(options);
    Prepare(rig);
    const std::string strImage = MakeHexImage(20);
    rig.Line("$JBAUD,19200,PORTC", 100);
    rig.Line("$JCONN,C", 1000);
    rig.Line("$JAPPTRANSFER", 4000);
    std::size_t nSent = 0;
    // The size is tested before substr, which throws if it starts beyond the end. LastStep ends
    // the loop as soon as the line has dropped.
    while (nSent < strImage.size() && rig.LastStep())
    {
        rig.Send(strImage.substr(nSent, 50), 20);
        nSent += 50;
    }
    EXPECT_FALSE(rig.LastStep());
    EXPECT_TRUE(rig.Client().WaitHangUp(5000));
    EXPECT_FALSE(rig.Sim().Step(100, 0));

    const tsim::SReport report = rig.Sim().GetReport();
    EXPECT_TRUE(report.receiver.bLineDropped);
    // "$JAPPTRANSFER" and its CR LF are pass-through bytes too.
    const std::string strEntry = "$JAPPTRANSFER\r\n";
    EXPECT_EQ(report.strPassThrough, (strEntry + strImage).substr(0, 100));
    ASSERT_EQ(report.verdicts.size(), 1u);
    EXPECT_EQ(report.verdicts[0].strEnding, "truncated");
    EXPECT_EQ(report.verdicts[0].nHexBytes, 100 - strEntry.size());
    ASSERT_EQ(report.passThroughSessions.size(), 1u);
    EXPECT_EQ(report.passThroughSessions[0].strEnding, "line dropped");
}

TEST(Transfer, DropLineOnRequestEndsAStreamInProgress)
{
    tsim::SSimOptions options;
    CSimRig rig(options);
    Prepare(rig);
    rig.Line("$JCONN,C", 100);
    rig.Line("$JAPPTRANSFER", 100);
    // Forty characters hold no end record, so the stream is still open when DropLine cuts it. The
    // verdict is there without another step.
    rig.Send(MakeHexImage(3).substr(0, 40), 20);
    rig.Sim().DropLine();
    EXPECT_TRUE(rig.Client().WaitHangUp(5000));
    const tsim::SReport report = rig.Sim().GetReport();
    ASSERT_EQ(report.verdicts.size(), 1u);
    EXPECT_EQ(report.verdicts[0].strEnding, "truncated");
}

TEST(Transfer, FinishGivesTheVerdictOfAStreamLeftOpen)
{
    tsim::SSimOptions options;
    CSimRig rig(options);
    rig.Line("$JCONN,C", 100);
    rig.Line("$JAPPTRANSFER", 100);
    const std::string strImage = MakeHexImage(3);
    // Every record sent is whole and only the end record is left out, so Finish reports it as
    // missing instead of calling the stream truncated.
    rig.Send(strImage.substr(0, strImage.size() - 13), 20);
    rig.Sim().Finish();
    const tsim::SReport report = rig.Sim().GetReport();
    ASSERT_EQ(report.verdicts.size(), 1u);
    EXPECT_EQ(report.verdicts[0].strEnding, "missing end record");
    EXPECT_EQ(report.passThroughSessions[0].strEnding, "run ended");
}

} // namespace
