/*
 * Checks the simulated receiver's command handling, its relaying to a device on port C and its
 * pass-through mode. A test builds a CSimRig from options, sends lines or raw bytes at some rate,
 * and filters what comes back through GoodSentences, so garbage does not count as a reply. The
 * report then shows what the receiver and device made of the same bytes. Most tests send $JOFF
 * first, since periodic output would otherwise mix with the replies. Rate changes have to be made
 * on both sides, by $JBAUD for the receiver and by Reopen or SetRate for the PC.
 */
#include "SimRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// Callers end a prefix with a comma when the whole name must match: ">JI," does not count a longer
// name that merely starts with ">JI". A sentence shorter than the prefix compares unequal.
std::size_t CountStarting(const std::vector<std::string>& sentences, const std::string& strPrefix)
{
    return std::size_t(std::count_if(sentences.begin(), sentences.end(), [&](const std::string& s) {
        return s.compare(0, strPrefix.size(), strPrefix) == 0;
    }));
}

// Splits at commas and drops empty fields, so ">JI,5,,7" gives three entries. A count of the
// result is therefore a count of fields that hold something.
std::vector<std::string> Fields(const std::string& strBody)
{
    std::vector<std::string> fields;
    std::size_t nStart = 0;
    while (true)
    {
        // For the last field nComma is npos, and the huge length that results is cut by substr at
        // the end of the string.
        const std::size_t nComma = strBody.find(',', nStart);
        const std::string strField = strBody.substr(nStart, nComma - nStart);
        if (!strField.empty())
        {
            fields.push_back(strField);
        }
        if (nComma == std::string::npos)
        {
            return fields;
        }
        nStart = nComma + 1;
    }
}

// The probe that the tool sends at each rate it tries.
std::string Probe(CSimRig& rig)
{
    // The leading line end closes whatever was left in the receiver's buffer, $JCONN,X ends a
    // pass-through that may still be open, and $JOFF quiets the line before $JI asks for its
    // reply.
    std::string strOut = rig.Line("\r\n$JCONN,X\r\n$JOFF", 200);
    return strOut + rig.Line("\r\n$JI", 100);
}

TEST(Receiver, UnderstandsOnlyAtItsOwnRateAndSendsGarbageOtherwise)
{
    // Each wrong rate gets a fresh rig, so garbage left by one cannot affect the next.
    for (const unsigned nWrong : {4800u, 9600u, 19200u, 38400u, 115200u})
    {
        tsim::SSimOptions options; // port A at 57600
        CSimRig rig(options, nWrong);
        const std::string strWrong = Probe(rig) + rig.Wait(2000);
        // The periodic output still comes (it was never stopped), but as garbage.
        EXPECT_GT(strWrong.size(), 100u) << nWrong;
        EXPECT_TRUE(GoodSentences(strWrong).empty()) << nWrong;
        // The report may hold no command yet, since garbage does not end a line; any that is there
        // must be marked as not understood.
        for (const tsim::SCommandRecord& command : rig.Sim().GetReport().commands)
        {
            EXPECT_FALSE(command.bUnderstood) << nWrong;
            EXPECT_EQ(command.nLineSpeed, nWrong);
        }

        // Once the rates agree, the line end at the head of the probe closes the garbage line, so
        // the last command recorded is the $JI itself.
        rig.Reopen(57600);
        const auto sentences = GoodSentences(Probe(rig));
        EXPECT_EQ(CountStarting(sentences, ">JI,"), 1u) << nWrong;
        const tsim::SReport report = rig.Sim().GetReport();
        ASSERT_FALSE(report.commands.empty());
        EXPECT_TRUE(report.commands.back().bUnderstood);
        EXPECT_EQ(report.commands.back().strText, "$JI");
        EXPECT_EQ(report.commands.back().nLineSpeed, 57600u);
    }
}

// The report keeps the bytes as the PC sent them, even where the receiver saw garbage, which lets
// the test show where one line ended and the next began.
TEST(Receiver, GarbageNeverEndsALineSoOnlyALineEndAtTheRightRateClearsIt)
{
    tsim::SSimOptions options;
    CSimRig rig(options, 19200);
    rig.Line("$JOFF", 50);       // garbage: not understood
    rig.Client().SetRate(57600); // no reopen, so nothing is flushed
    // Without a leading line end the command joins the garbage still in the receiver's buffer.
    rig.Line("$JI", 50);
    EXPECT_TRUE(GoodSentences(rig.Line("\r\n$JI", 50)).size() >= 1);
    const auto commands = rig.Sim().GetReport().commands;
    ASSERT_EQ(commands.size(), 2u);
    // The CR LF inside this text was sent at 19200 and ended nothing; the one after $JI, sent at
    // 57600, closed the line. The speed recorded is 19200, that of the line's beginning, although
    // its end came at 57600.
    EXPECT_EQ(commands[0].strText, "$JOFF\r\n$JI");
    EXPECT_FALSE(commands[0].bUnderstood);
    EXPECT_EQ(commands[0].nLineSpeed, 19200u);
    EXPECT_EQ(commands[1].strText, "$JI");
    EXPECT_TRUE(commands[1].bUnderstood);
}

TEST(Receiver, PeriodicOutputUntilJoff)
{
    tsim::SSimOptions options;
    CSimRig rig(options);
    const auto before = GoodSentences(rig.Wait(3000));
    for (const char* pType : {"GPGGA,", "GPRMC,", "GPVTG,"})
    {
        // One sentence of each type a second gives three in 3000 ms.
        EXPECT_EQ(CountStarting(before, pType), 3u) << pType;
    }
    EXPECT_TRUE(GoodSentences(rig.Line("\r\n$JOFF")).empty());
    // Compares the raw bytes and not just the good sentences, so stray garbage would fail here
    // too.
    EXPECT_EQ(rig.Wait(5000), "");
    EXPECT_FALSE(rig.Sim().GetReport().receiver.bPeriodicOutput);
}

TEST(Receiver, InformationReplyHasAtLeastSevenFields)
{
    tsim::SSimOptions options;
    CSimRig rig(options);
    rig.Line("$JOFF");
    const auto sentences = GoodSentences(rig.Line("$JI"));
    ASSERT_EQ(sentences.size(), 1u);
    const auto fields = Fields(sentences[0]);
    EXPECT_EQ(fields[0], ">JI");
    // The name is the first entry and is not counted, so the reply needs at least eight non-empty
    // entries.
    EXPECT_GE(fields.size() - 1, 7u);
}

// The acknowledgement has to leave at the old rate, as the PC can switch only after reading it.
TEST(Receiver, BaudChangeAnswersAtTheOldRateThenListensAtTheNew)
{
    tsim::SSimOptions options;
    CSimRig rig(options);
    rig.Line("$JOFF");
    const auto ack = GoodSentences(rig.Line("\r\n$JBAUD,19200", 250));
    EXPECT_EQ(ack, std::vector<std::string>{">JBAUD,19200,PORTA,OK"});
    // Still at 57600 on the PC's side: no longer understood.
    EXPECT_TRUE(GoodSentences(rig.Line("\r\n$JI")).empty());
    rig.Reopen(19200);
    EXPECT_EQ(CountStarting(GoodSentences(rig.Line("\r\n$JI")), ">JI,"), 1u);

    const tsim::SReport report = rig.Sim().GetReport();
    EXPECT_EQ(report.receiver.rates.at('A'), 19200u);
    // The start rate stays at 57600 after the change; only the current rate of port A moves to
    // 19200.
    EXPECT_EQ(report.receiver.nStartRate, 57600u);
    // The CR LF of the "$JBAUD" line was still read at the old rate: no stray garbage line.
    ASSERT_EQ(report.commands.size(), 4u);
    // The four commands are $JOFF, $JBAUD, the $JI sent at 57600 to a receiver already at 19200,
    // and the $JI sent after the reopen. The third is closed by the line end that leads the
    // fourth.
    EXPECT_TRUE(report.commands[1].bUnderstood);
    EXPECT_FALSE(report.commands[2].bUnderstood);
    EXPECT_TRUE(report.commands[3].bUnderstood);
}

TEST(Receiver, RefusedBaudCommandsChangeNothing)
{
    // In order: an unsupported rate, a trailing letter, no rate, an unknown port, a field too many
    // and a negative rate.
    const std::vector<std::string> cases = {
        "$JBAUD,12345",       "$JBAUD,19200x",        "$JBAUD,",
        "$JBAUD,19200,PORTZ", "$JBAUD,19200,PORTC,9", "$JBAUD,-19200"};
    for (const std::string& strCommand : cases)
    {
        tsim::SSimOptions options;
        CSimRig rig(options);
        rig.Line("$JOFF");
        // A refused command gets no reply at all, not even an error. The $JI that follows shows
        // that port A still listens at 57600.
        EXPECT_EQ(rig.Line("\r\n" + strCommand, 300), "") << strCommand;
        EXPECT_EQ(CountStarting(GoodSentences(rig.Line("\r\n$JI")), ">JI,"), 1u) << strCommand;
        const tsim::SReport report = rig.Sim().GetReport();
        EXPECT_EQ(report.receiver.rates.at('A'), 57600u) << strCommand;
        // Port C is checked as well because one of the cases names it.
        EXPECT_EQ(report.receiver.rates.at('C'), 9600u) << strCommand;
    }
}

TEST(Receiver, BaudForPortCChangesOnlyPortC)
{
    tsim::SSimOptions options;
    CSimRig rig(options);
    rig.Line("$JOFF");
    EXPECT_EQ(GoodSentences(rig.Line("$JBAUD,19200,PORTC")),
              std::vector<std::string>{">JBAUD,19200,PORTC,OK"});
    // No reopen is needed here, since the PC's own port keeps its rate.
    EXPECT_EQ(CountStarting(GoodSentences(rig.Line("\r\n$JI")), ">JI,"), 1u);
    const tsim::SReport report = rig.Sim().GetReport();
    EXPECT_EQ(report.receiver.rates.at('C'), 19200u);
    EXPECT_EQ(report.receiver.rates.at('A'), 57600u);
}

TEST(Receiver, ShowNamesThePortThePcIsOn)
{
    for (const char cPort : {'A', 'B', 'C', 'D', 'U'})
    {
        tsim::SSimOptions options;
        options.cPcPort = cPort;
        // A rate other than the default 57600 shows that the reply reports the rate in use.
        options.nPcRate = 38400;
        CSimRig rig(options);
        rig.Line("$JOFF");
        const auto sentences = GoodSentences(rig.Line("\r\n$JSHOW", 300));
        EXPECT_GE(sentences.size(), 3u) << cPort;
        // Equal counts mean that nothing but $JSHOW replies came back.
        EXPECT_EQ(CountStarting(sentences, ">JSHOW,"), sentences.size()) << cPort;
        EXPECT_EQ(CountStarting(sentences, std::string(">JSHOW,THISPORT,PORT") + cPort), 1u)
            << cPort;
        // Together with the check before it, this rules out a second THISPORT line that names
        // another port.
        EXPECT_EQ(CountStarting(sentences, ">JSHOW,THISPORT,"), 1u) << cPort;
        EXPECT_EQ(CountStarting(sentences, ">JSHOW,BAUD,38400"), 1u) << cPort;
    }
}

struct SFramingCase
{
    const char* pName;
    // Sent exactly as written, with no line end added, because the line ends are what is being
    // tested.
    std::string strBytes;
    std::size_t nReplies;
};

// CR, LF and CR LF each complete a command. After a CR the LF is just an empty line, so "$JI\r\n"
// gets one reply and not two. An extra field, as in "$JI,EXTRA", makes the command unknown.
TEST(Receiver, LinesEndInCrLfOrEitherAloneAndEmptyOrUnknownLinesAreHarmless)
{
    const std::vector<SFramingCase> cases = {
        {"tool's form", "\r\n$JI\r\n", 1},
        {"three line ends", "$JI\r$JI\n$JI\r\n", 3},
        {"empty lines", "\r\n\r\n\n\r$JI\r\n\r\n", 1},
        {"unknown commands", "$JFOO\r\nHELLO\r\n$JI,EXTRA\r\n$JI\r\n", 1},
        {"several on one line", "\r\n$JCONN,X\r\n$JI\r\n$JI", 1}, // the last has no end yet
        {"lower case is not a command", "$ji\r\n", 0},
    };
    for (const SFramingCase& c : cases)
    {
        tsim::SSimOptions options;
        CSimRig rig(options);
        rig.Line("$JOFF");
        EXPECT_EQ(CountStarting(GoodSentences(rig.Send(c.strBytes)), ">JI,"), c.nReplies)
            << c.pName;
    }
}

TEST(Receiver, CommandsInAnyOrderRepeatedAtAnyRate)
{
    tsim::SSimOptions options;
    options.nPcRate = 9600;
    CSimRig rig(options);
    std::vector<std::string> all;
    // Gathers the sentences of the whole sequence, including periodic ones sent before $JOFF. The
    // counts below go by prefix, so those do not disturb them.
    const auto take = [&all](const std::string& strBytes) {
        const auto sentences = GoodSentences(strBytes);
        all.insert(all.end(), sentences.begin(), sentences.end());
    };
    take(rig.Line("\r\n$JSHOW", 200));
    take(rig.Line("\r\n$JRELAY,PORTC,$JVERSION", 200));
    take(rig.Line("\r\n$JI"));
    take(rig.Line("\r\n$JBAUD,115200", 200));
    rig.Reopen(115200);
    take(rig.Line("\r\n$JI"));
    take(rig.Line("\r\n$JSHOW", 200));
    take(rig.Line("\r\n$JOFF"));
    take(rig.Line("\r\n$JOFF"));
    take(rig.Line("\r\n$JBAUD,9600", 200));
    rig.Reopen(9600);
    take(rig.Line("\r\n$JI"));
    EXPECT_EQ(CountStarting(all, ">JSHOW,THISPORT,PORTA"), 2u);
    EXPECT_EQ(CountStarting(all, ">JSHOW,BAUD,9600"), 1u);
    EXPECT_EQ(CountStarting(all, ">JSHOW,BAUD,115200"), 1u);
    EXPECT_EQ(CountStarting(all, ">JVERSION,"), 1u);
    // One reply at 9600, one at 115200 and one after the return to 9600.
    EXPECT_EQ(CountStarting(all, ">JI,"), 3u);
    const tsim::SReport report = rig.Sim().GetReport();
    EXPECT_EQ(report.receiver.rates.at('A'), 9600u);
    // A garbled line would show up here, so this also proves that each reopen matched the rate
    // just set by $JBAUD.
    for (const tsim::SCommandRecord& command : report.commands)
    {
        EXPECT_TRUE(command.bUnderstood) << command.strText;
    }
}

struct SRelayCase
{
    const char* pName;
    tsim::SSimOptions options;
    // The exact replies in order; an empty list means that nothing may come back.
    std::vector<std::string> expected;
};

// Starts from the default options, so a case states only what differs. The parameter is a plain
// function pointer, so the lambdas passed in cannot capture anything.
tsim::SSimOptions With(void (*fnChange)(tsim::SSimOptions&))
{
    tsim::SSimOptions options;
    fnChange(options);
    return options;
}

TEST(Relay, DeviceAnswersModeAndVersionThroughTheReceiver)
{
    const std::vector<SRelayCase> cases = {
        {"default device", {}, {">JN2KMODE", ">JVERSION,TOLVAN_N2K,1.6.1,SN100200,BL2.1"}},
        {"serial mode",
         With([](tsim::SSimOptions& o) { o.bSerialMode = true; }),
         {">JSERIALMODE", ">JVERSION,TOLVAN_N2K,1.6.1,SN100200,BL2.1"}},
        {"another product",
         With([](tsim::SSimOptions& o) { o.strModel = "OTHER_N2K"; }),
         {">JN2KMODE", ">JVERSION,OTHER_N2K,1.6.1,SN100200,BL2.1"}},
        {"same version as the image",
         With([](tsim::SSimOptions& o) { o.strVersion = "1.6.2"; }),
         {">JN2KMODE", ">JVERSION,TOLVAN_N2K,1.6.2,SN100200,BL2.1"}},
        {"silent device", With([](tsim::SSimOptions& o) { o.bSilent = true; }), {}},
    };
    for (const SRelayCase& c : cases)
    {
        CSimRig rig(c.options);
        rig.Line("$JOFF");
        // Both queries go out in one write, and the exact comparison shows that the answers keep
        // their order and that the receiver adds no sentence of its own.
        const auto sentences =
            GoodSentences(rig.Line("\r\n$JRELAY,PORTC,$JN2KMODE\r\n$JRELAY,PORTC,$JVERSION", 1000));
        EXPECT_EQ(sentences, c.expected) << c.pName;
    }
}

TEST(Relay, SerialModeCommandSwitchesTheDevice)
{
    tsim::SSimOptions options;
    CSimRig rig(options);
    rig.Line("$JOFF");
    EXPECT_EQ(GoodSentences(rig.Line("\r\n$JRELAY,PORTC,$JSERIALMODE", 200)),
              std::vector<std::string>{">JSERIALMODE"});
    // $JN2KMODE asks for the mode and does not set it: the default device answers >JN2KMODE, but
    // after the switch the same query gives >JSERIALMODE.
    EXPECT_EQ(GoodSentences(rig.Line("\r\n$JRELAY,PORTC,$JN2KMODE", 200)),
              std::vector<std::string>{">JSERIALMODE"});
    EXPECT_EQ(rig.Sim().GetReport().device.strMode, "SERIAL");
}

TEST(Relay, OnlyPortCHasADeviceAndTheReceiverItselfDoesNotAnswerDeviceQueries)
{
    tsim::SSimOptions options;
    CSimRig rig(options);
    rig.Line("$JOFF");
    EXPECT_EQ(rig.Line("\r\n$JVERSION\r\n$JN2KMODE", 500), "");
    // Neither a relay to a port without a device nor a relay with an empty payload gets any
    // answer.
    EXPECT_EQ(rig.Line("\r\n$JRELAY,PORTB,$JVERSION\r\n$JRELAY,PORTC,", 500), "");
}

TEST(PassThrough, CarriesEveryByteUntilALineSaysJconnX)
{
    tsim::SSimOptions options;
    CSimRig rig(options);
    rig.Line("$JOFF");
    rig.Line("$JCONN,C");
    std::string strPayload = "$JI\r\n$JSHOW\r\n ";
    // All 256 byte values, among them NUL, CR, LF and "$", have to reach the device unchanged.
    for (int i = 0; i < 256; ++i)
    {
        strPayload.push_back(char(i));
    }
    // Near misses of the ending line: a longer argument, a leading character, lower case, and a
    // start that is left unfinished until the next send.
    strPayload += "\r\n$JCONN,XY\r\nx$JCONN,X\r\n$jconn,x\r\n$JCONN,";
    // Nothing of it is a command to the receiver: no replies.
    EXPECT_TRUE(GoodSentences(rig.Send(strPayload)).empty());
    // The held-back line start turns out not to be the end either.
    strPayload += "C\r\n";
    EXPECT_TRUE(GoodSentences(rig.Send("C\r\n")).empty());
    EXPECT_TRUE(rig.Sim().GetReport().receiver.bPassThrough);
    // The end, split over two writes.
    rig.Send("\r\n$JCO");
    // The receiver must remember the partial line between writes, or "$JCO" and "NN,X" would both
    // pass through as data.
    rig.Send("NN,X\r\n");
    EXPECT_EQ(CountStarting(GoodSentences(rig.Line("$JI")), ">JI,"), 1u);

    const tsim::SReport report = rig.Sim().GetReport();
    EXPECT_FALSE(report.receiver.bPassThrough);
    // The device got everything before the ending line, down to the CR LF in front of it.
    EXPECT_EQ(report.strPassThrough, strPayload + "\r\n");
    ASSERT_EQ(report.passThroughSessions.size(), 1u);
    // The 2 is the CR LF sent ahead of $JCONN,X. The ending line itself is not passed on and
    // appears only in strEnding.
    EXPECT_EQ(report.passThroughSessions[0].nBytes, strPayload.size() + 2);
    EXPECT_EQ(report.passThroughSessions[0].strEnding, "$JCONN,X");
}

TEST(PassThrough, DeviceAnswersComeBackToThePc)
{
    tsim::SSimOptions options;
    CSimRig rig(options);
    rig.Line("$JOFF");
    rig.Line("$JCONN,C");
    // The device answers without $JRELAY, whereas outside pass-through the receiver leaves a bare
    // $JVERSION unanswered.
    EXPECT_EQ(GoodSentences(rig.Line("$JVERSION", 200)),
              std::vector<std::string>{">JVERSION,TOLVAN_N2K,1.6.1,SN100200,BL2.1"});
}

TEST(PassThrough, BytesAtTheWrongRateReachTheDeviceAsGarbage)
{
    tsim::SSimOptions options;
    CSimRig rig(options);
    rig.Line("$JOFF");
    rig.Line("$JCONN,C");
    // Changes only the PC's side, while the pass-through stays open.
    rig.Client().SetRate(19200);
    const std::string strSent = "\r\n$JCONN,X\r\n";
    rig.Send(strSent);
    const tsim::SReport report = rig.Sim().GetReport();
    EXPECT_TRUE(report.receiver.bPassThrough); // the ending line was not understood
    // Garbage replaces the bytes one for one: 12 go out and 12 arrive, with different contents.
    EXPECT_EQ(report.strPassThrough.size(), strSent.size());
    EXPECT_NE(report.strPassThrough, strSent);
}

} // namespace
