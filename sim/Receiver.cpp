#include "Receiver.h"

#include "Decimal.h"
#include "Sentence.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace tsim
{

namespace
{

// OnPassThroughByte matches the stream against this one byte at a time and holds back what has
// matched, so at most these eight characters are ever delayed.
const std::string kEndPassThrough = "$JCONN,X";

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Keeps empty fields: "9600,PORTA" gives two fields, "9600," gives "9600" and "", and an empty
// text gives one empty field. The result therefore has at least one element, which HandleBaud
// relies on when it reads fields[0].
std::vector<std::string> SplitCommas(const std::string& strText)
{
    std::vector<std::string> fields;
    std::size_t nStart = 0;
    while (true)
    {
        const std::size_t nComma = strText.find(',', nStart);
        fields.push_back(strText.substr(nStart, nComma - nStart));
        if (nComma == std::string::npos)
        {
            return fields;
        }
        nStart = nComma + 1;
    }
}

// "PORTA" .. "PORTU" -> 'A' .. 'U'; 0 for anything else.
char PortLetter(const std::string& strName)
{
    // The length test comes first because it makes index 4 valid; it also refuses longer names
    // such as "PORTAB".
    if (strName.size() == 5 && strName.compare(0, 4, "PORT") == 0 && IsReceiverPort(strName[4]))
    {
        return strName[4];
    }
    return 0;
}

} // namespace

CReceiver::CReceiver(CWorld& world, CDevice* pDevice, const SSimOptions& options)
    : m_world(world)
    , m_nOwner(world.NewOwner())
    , m_cPcPort(options.cPcPort)
    , m_rates{{'A', 19200}, {'B', 19200}, {'C', 9600}, {'D', 19200}, {'U', 19200}}
    , m_nStartRate(options.nPcRate)
    , m_nAnswerAfter(options.nAnswerAfter)
    , m_nShowAfter(options.nShowAfter)
    , m_nSerial(options.nReceiverSerial)
    , m_bDead(options.bDead)
    , m_bNoise(options.bNoise)
    , m_nStallAfter(options.nStallAfter)
{
    m_rates[m_cPcPort] = options.nPcRate;
    ConnectDevice(pDevice, options.nDropAfter);
}

CReceiver::~CReceiver()
{
    // The device's output callback and the timed effects both capture this object, so both must be
    // detached before it goes away.
    ConnectDevice(nullptr, std::nullopt);
    m_world.Cancel(m_nOwner);
}

// The drop count belongs to one device and restarts here, and a pending drop request is withdrawn.
// The stall count, m_nPassedTotal, is left alone and runs on across devices.
void CReceiver::ConnectDevice(CDevice* pDevice, std::optional<std::uint64_t> nDropAfter)
{
    if (m_pDevice != nullptr)
    {
        m_pDevice->SetOutput(nullptr);
    }
    m_pDevice = pDevice;
    m_nDropAfter = nDropAfter;
    m_nPassedToDevice = 0;
    m_bDropRequested = false;
    if (m_pDevice != nullptr)
    {
        m_pDevice->SetOutput([this](const std::string& strBytes) { FromDevice(strBytes); });
    }
}

void CReceiver::Start()
{
    if (!m_bDead)
    {
        SchedulePeriodic();
    }
}

// Returns the index of the first byte not taken. If byte 4 fires a fault, the check at the top of
// the next round returns 5, so bytes 0 to 4 are consumed. A fault on the last byte still returns
// the full size, and the next call then takes nothing until the flag is cleared.
std::size_t CReceiver::OnPcBytes(std::string_view bytes, unsigned nLineSpeed)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        if (m_bLineDropped)
        {
            // Claims the whole chunk, so that the owner does not keep offering bytes to a line
            // that is gone.
            return bytes.size();
        }
        if (m_bStallDue || m_bDropRequested)
        {
            return i;
        }
        const char c = bytes[i];
        // Evaluated per byte: a "$JBAUD" changes the port's rate in the middle of a chunk, and
        // what the PC sent after it at the old speed is garbage at the new rate.
        const bool bUnderstood = nLineSpeed != 0 && nLineSpeed == PcRate();
        if (m_bSwallowLf)
        {
            // The flag covers just one byte: whatever comes next clears it, and anything but an
            // understood LF is handled normally.
            m_bSwallowLf = false;
            if (bUnderstood && c == '\n')
            {
                continue; // the LF of the CR LF that switched the pass-through on or off
            }
        }
        if (m_bPassThrough)
        {
            OnPassThroughByte(c, bUnderstood, nLineSpeed);
        }
        else
        {
            OnCommandByte(c, bUnderstood, nLineSpeed);
        }
    }
    return bytes.size();
}

bool CReceiver::TakeStall()
{
    const bool bDue = m_bStallDue;
    m_bStallDue = false;
    return bDue;
}

// Counts pass-through bytes over all sessions and devices. StartPassThrough calls this too, so a
// limit of 0 fires as soon as the pass-through opens, before any byte.
void CReceiver::CheckStall()
{
    if (m_nStallAfter && !m_bStallFired && m_nPassedTotal >= *m_nStallAfter)
    {
        m_bStallFired = true;
        m_bStallDue = true;
    }
}

void CReceiver::OnCommandByte(char c, bool bUnderstood, unsigned nLineSpeed)
{
    if (bUnderstood && IsLineEnd(c))
    {
        const bool bWasPassingThrough = m_bPassThrough;
        EndCommandLine(nLineSpeed);
        // Only a command that switched the mode needs this. After "$JCONN,C" CR, the LF would
        // otherwise reach the device as its first byte; after other commands it merely ends an
        // empty line, which EndCommandLine ignores.
        if (c == '\r' && m_bPassThrough != bWasPassingThrough)
        {
            m_bSwallowLf = true;
        }
        return;
    }
    // At the wrong speed a CR is as much garbage as any other byte: it ends nothing.
    if (m_strLine.empty() || (!bUnderstood && !m_bLineGarbled))
    {
        m_nLineSpeed = nLineSpeed; // a garbled line is recorded at the speed that garbled it
    }
    if (!bUnderstood)
    {
        m_bLineGarbled = true;
    }
    // Bytes past the limit are dropped and the line is marked garbled, so an overlong line is
    // recorded but its truncated start is never obeyed as a command.
    if (m_strLine.size() < kMaxCommandLine)
    {
        m_strLine.push_back(c);
    }
    else
    {
        m_bLineGarbled = true; // longer than the receiver's line buffer
    }
}

void CReceiver::EndCommandLine(unsigned nLineSpeed)
{
    if (m_strLine.empty() && !m_bLineGarbled)
    {
        return;
    }
    const std::string strLine = m_strLine;
    const bool bUnderstood = !m_bLineGarbled;
    m_strLine.clear();
    m_bLineGarbled = false;

    const unsigned nSpeed = strLine.empty() ? nLineSpeed : m_nLineSpeed;
    // Recorded and logged before it is obeyed, so the report shows a command ahead of its effects.
    // A dead receiver gets this far too, but does not act on the line.
    m_world.Report().commands.push_back(
        SCommandRecord{m_world.Now(), nSpeed, bUnderstood, strLine});
    std::string strLog = "PC at " + std::to_string(nSpeed) + " baud: " + Printable(strLine);
    if (!bUnderstood)
    {
        strLog += "  [not understood: port " + std::string(1, m_cPcPort) + " runs at " +
                  std::to_string(PcRate()) + " baud]";
    }
    m_world.Log(strLog);
    if (bUnderstood && !m_bDead)
    {
        HandleCommand(strLine);
    }
}

void CReceiver::HandleCommand(const std::string& strLine)
{
    const std::string strPc = std::string("PORT") + m_cPcPort;
    if (strLine == "$JOFF" || strLine == "$JOFF," + strPc)
    {
        if (m_bPeriodic)
        {
            m_bPeriodic = false;
            m_world.Log("receiver: periodic output of " + strPc + " off");
        }
        return;
    }
    if (strLine.compare(0, 6, "$JOFF,") == 0 && PortLetter(strLine.substr(6)) != 0)
    {
        m_world.Log("receiver: periodic output of " + strLine.substr(6) + " off (not the PC's)");
        return;
    }
    if (strLine == "$JI")
    {
        ++m_nJiUnderstood;
        if (m_nJiUnderstood >= m_nAnswerAfter)
        {
            EmitToPc(m_world.Reply(">JI," + std::to_string(m_nSerial) +
                                   ",1,3,15052026,01/01/3000,01/01/3000,6.3,SIM"));
        }
        else
        {
            m_world.Log("receiver: \"$JI\" number " + std::to_string(m_nJiUnderstood) +
                        " left unanswered");
        }
        return;
    }
    if (strLine.compare(0, 7, "$JBAUD,") == 0)
    {
        HandleBaud(strLine.substr(7));
        return;
    }
    if (strLine == "$JSHOW")
    {
        ++m_nShowUnderstood;
        if (m_nShowUnderstood >= m_nShowAfter)
        {
            HandleShow();
        }
        else
        {
            m_world.Log("receiver: \"$JSHOW\" number " + std::to_string(m_nShowUnderstood) +
                        " left unanswered");
        }
        return;
    }
    if (strLine.compare(0, 8, "$JRELAY,") == 0)
    {
        const std::size_t nComma = strLine.find(',', 8);
        const std::string strPort =
            strLine.substr(8, nComma == std::string::npos ? std::string::npos : nComma - 8);
        const std::string strCommand =
            nComma == std::string::npos ? std::string() : strLine.substr(nComma + 1);
        if (strPort != "PORTC" || strCommand.empty())
        {
            m_world.Log("receiver: nothing to relay to " + Printable(strPort));
            return;
        }
        if (m_pDevice == nullptr)
        {
            m_world.Log("receiver: relays to PORTC, where no device is");
        }
        ToDevice(strCommand + "\r\n");
        return;
    }
    if (strLine == "$JCONN,C")
    {
        StartPassThrough();
        return;
    }
    if (strLine == kEndPassThrough)
    {
        return; // no pass-through to end
    }
    m_world.Log("receiver: ignored unknown command");
}

// Takes "<rate>" for the PC's own port or "<rate>,PORTx" for a named one. All checks run before
// the acknowledgement, so a refused command changes nothing and gets no answer.
void CReceiver::HandleBaud(const std::string& strArgs)
{
    const std::vector<std::string> fields = SplitCommas(strArgs);
    const std::optional<std::uint64_t> nParsed =
        ParseDecimal(fields[0], std::numeric_limits<unsigned>::max());
    const unsigned nRate = nParsed ? static_cast<unsigned>(*nParsed) : 0;
    if (fields.size() > 2 || !IsReceiverRate(nRate))
    {
        m_world.Log("receiver: refused rate " + Printable(strArgs));
        return;
    }
    char cPort = m_cPcPort;
    if (fields.size() == 2)
    {
        cPort = PortLetter(fields[1]);
        if (cPort == 0)
        {
            m_world.Log("receiver: no port " + Printable(fields[1]));
            return;
        }
    }
    const std::string strPort = std::string("PORT") + cPort;
    // The acknowledgement leaves at the rate the command came in at.
    const std::string strAck =
        m_world.Reply(">JBAUD," + std::to_string(nRate) + "," + strPort + ",OK");
    EmitToPc(strAck);
    if (cPort != m_cPcPort)
    {
        // The acknowledgement does not travel over this port, so there is nothing to wait for.
        SetRate(cPort, nRate);
        return;
    }
    // The PC's own port switches once the acknowledgement is out (10 bits a byte); the rest of
    // the PC's line end, sent right behind the command, still arrives at the old rate.
    const unsigned nOld = PcRate();
    // Milliseconds to send the acknowledgement, rounded up so the switch never comes early: 30
    // bytes at 9600 baud are 300 bits, or 31.25 ms, which gives 32. The 64-bit type keeps the
    // product from overflowing.
    const std::uint64_t nDelay = (std::uint64_t(strAck.size()) * 10 * 1000 + nOld - 1) / nOld;
    m_world.After(
        std::max<std::uint64_t>(nDelay, 1), [this, cPort, nRate] { SetRate(cPort, nRate); },
        m_nOwner);
}

void CReceiver::SetRate(char cPort, unsigned nRate)
{
    const unsigned nOld = m_rates[cPort];
    m_rates[cPort] = nRate;
    m_world.Log("receiver: PORT" + std::string(1, cPort) + " now at " + std::to_string(nRate) +
                " baud (was " + std::to_string(nOld) + ")" +
                (cPort == m_cPcPort ? ", the PC's port" : ""));
}

// The GPGGA, GPRMC and GPVTG lines appear only while periodic output is on, so the PC can see from
// the answer whether "$JOFF" took effect. The rate shown is the current one, even if a switch is
// still waiting.
void CReceiver::HandleShow()
{
    const std::string strPc = std::string("PORT") + m_cPcPort;
    EmitToPc(m_world.Reply(">JSHOW,BAUD," + std::to_string(PcRate())));
    EmitToPc(m_world.Reply(">JSHOW,ELEV,5.0"));
    EmitToPc(m_world.Reply(">JSHOW,THISPORT," + strPc));
    if (m_bPeriodic)
    {
        for (const char* pMessage : {"GPGGA", "GPRMC", "GPVTG"})
        {
            EmitToPc(m_world.Reply(std::string(">JSHOW,ASC,") + pMessage + ",1.0," + strPc));
        }
    }
    EmitToPc(m_world.Reply(">JSHOW,TIMEZONE,0,0"));
}

void CReceiver::StartPassThrough()
{
    m_bPassThrough = true;
    // Opening counts as a line start, so "$JCONN,X" can end the session as the very first thing
    // sent.
    m_bAtLineStart = true;
    m_strHeld.clear();
    // ToDevice and EndPassThrough write to the last session in the report, so this entry must
    // exist before any byte passes.
    m_world.Report().passThroughSessions.push_back(SPassThroughSession{m_world.Now(), {}, 0, ""});
    m_world.Log("receiver: pass-through to PORTC on");
    if (m_nDropAfter && m_nPassedToDevice >= *m_nDropAfter)
    {
        m_bDropRequested = true;
    }
    CheckStall();
}

// Passes bytes on, but holds back a line start that matches the ending command so far. For "$JCX"
// the first three bytes are held, then X mismatches and "$JC" and "X" go out in order, so the
// device misses nothing. A complete match followed by a line end is consumed instead.
void CReceiver::OnPassThroughByte(char c, bool bUnderstood, unsigned nLineSpeed)
{
    if (!bUnderstood)
    {
        // The held bytes arrived intact before this one, so they go first. The random byte that
        // replaces the garbled one never opens a new line, even if it happens to be a CR.
        ToDevice(m_strHeld);
        m_strHeld.clear();
        ToDevice(m_world.GarbageRandom().Bytes(1));
        m_bAtLineStart = false;
        return;
    }
    // Tested before the comparison below, which would otherwise index past the last character. In
    // "$JCONN,XY" the Y shows that the line is ordinary data, so all of it goes to the device.
    if (m_strHeld.size() == kEndPassThrough.size())
    {
        if (IsLineEnd(c))
        {
            m_strHeld.clear();
            m_world.Report().commands.push_back(
                SCommandRecord{m_world.Now(), nLineSpeed, true, kEndPassThrough});
            m_world.Log("PC at " + std::to_string(nLineSpeed) + " baud: " + kEndPassThrough);
            EndPassThrough(kEndPassThrough);
            if (c == '\r')
            {
                m_bSwallowLf = true;
            }
            return;
        }
        ToDevice(m_strHeld);
        m_strHeld.clear();
        m_bAtLineStart = false;
    }
    if ((m_bAtLineStart || !m_strHeld.empty()) && c == kEndPassThrough[m_strHeld.size()])
    {
        m_strHeld.push_back(c);
        return;
    }
    if (!m_strHeld.empty())
    {
        ToDevice(m_strHeld);
        m_strHeld.clear();
    }
    ToDevice(std::string_view(&c, 1));
    m_bAtLineStart = IsLineEnd(c);
}

void CReceiver::ToDevice(std::string_view bytes)
{
    if (bytes.empty() || m_bDropRequested)
    {
        return;
    }
    if (m_bPassThrough)
    {
        if (m_nDropAfter)
        {
            // Cannot wrap below zero, because each chunk is cut to the room left. With a limit of
            // 10 and 8 bytes passed, a chunk of 5 is cut to 2 and the drop is requested; reaching
            // the limit exactly fires it as well.
            const std::uint64_t nRoom = *m_nDropAfter - m_nPassedToDevice;
            if (bytes.size() >= nRoom)
            {
                bytes = bytes.substr(0, nRoom);
                m_bDropRequested = true;
            }
        }
        // Counted and reported even when port C is empty; only the delivery below depends on a
        // device.
        m_nPassedTotal += bytes.size();
        m_nPassedToDevice += bytes.size();
        m_world.Report().strPassThrough.append(bytes);
        m_world.Report().passThroughSessions.back().nBytes += bytes.size();
        CheckStall();
    }
    if (m_pDevice != nullptr)
    {
        m_pDevice->OnBytes(bytes);
    }
}

void CReceiver::EndPassThrough(const std::string& strEnding)
{
    m_bPassThrough = false;
    // An unfinished start of "$JCONN,X" is discarded here: it is neither delivered nor counted.
    m_strHeld.clear();
    SPassThroughSession& session = m_world.Report().passThroughSessions.back();
    session.nEndMs = m_world.Now();
    session.strEnding = strEnding;
    m_world.Log("receiver: pass-through to PORTC off (" + strEnding + ") after " +
                std::to_string(session.nBytes) + " bytes");
    if (m_pDevice != nullptr)
    {
        m_pDevice->OnStreamEnded();
    }
}

// Makes the closing calls safe to repeat: after "line dropped", a later "run ended" finds nothing
// open and the first ending stays in the report.
void CReceiver::EndPassThroughIfOn(const std::string& strEnding)
{
    if (m_bPassThrough)
    {
        EndPassThrough(strEnding);
    }
}

void CReceiver::OnLineDropped()
{
    if (m_bLineDropped)
    {
        return;
    }
    // Set before the pass-through is closed, so that anything the device sends in reply to
    // OnStreamEnded is refused by EmitToPc. Nothing sets it back.
    m_bLineDropped = true;
    m_world.Log("receiver: line to the PC dropped");
    EndPassThroughIfOn("line dropped");
    m_output.clear();
}

void CReceiver::OnRunEnded()
{
    EndPassThroughIfOn("run ended");
}

void CReceiver::OnRemoved()
{
    EndPassThroughIfOn("unit removed");
}

void CReceiver::FromDevice(const std::string& strBytes)
{
    EmitToPc(strBytes);
}

void CReceiver::EmitToPc(const std::string& strBytes)
{
    if (m_bDead || m_bLineDropped)
    {
        return;
    }
    std::string strOut;
    // About half of the chunks get 1 to 8 junk bytes in front. Rejected characters are drawn
    // again, so the chosen length is still reached.
    if (m_bNoise && m_world.NoiseRandom().Below(2) == 0)
    {
        // Junk between sentences, never a '$' (that would open a sentence) nor a NUL.
        const std::size_t nLength = 1 + std::size_t(m_world.NoiseRandom().Below(8));
        while (strOut.size() < nLength)
        {
            const char c = char(m_world.NoiseRandom().Below(256));
            if (c != '$' && c != '\0')
            {
                strOut.push_back(c);
            }
        }
    }
    strOut += strBytes;
    // The rate is fixed when the chunk is queued, so an acknowledgement waiting here keeps the old
    // rate even if the port switches before TakeOutput.
    m_output.push_back(SPcOutput{strOut, PcRate()});
}

// Each run schedules the next, so the first sentences come after one full period. When "$JOFF" or
// a dropped line stops the chain, nothing here starts it again.
void CReceiver::SchedulePeriodic()
{
    m_world.After(
        kPeriodMs,
        [this] {
            if (!m_bPeriodic || m_bLineDropped)
            {
                return;
            }
            EmitPeriodic();
            SchedulePeriodic();
        },
        m_nOwner);
}

void CReceiver::EmitPeriodic()
{
    // A fixed position; the time of day moves with the simulator's clock from 12:00:00.
    const std::uint64_t nMs = m_world.Now();
    // At 3661250 ms this is 43200 + 3661 = 46861 seconds, printed as "130101.25". The hour wraps
    // at 24, while the date in the GPRMC sentence stays fixed.
    const std::uint64_t nSeconds = 12 * 3600 + nMs / 1000;
    char utc[32];
    std::snprintf(utc, sizeof utc, "%02u%02u%02u.%02u", unsigned(nSeconds / 3600 % 24),
                  unsigned(nSeconds / 60 % 60), unsigned(nSeconds % 60), unsigned(nMs % 1000 / 10));
    const std::string strUtc = utc;
    EmitToPc(
        MakeSentence("GPGGA," + strUtc + ",5130.1234,N,00007.5678,W,1,09,0.9,45.3,M,47.0,M,,"));
    EmitToPc(MakeSentence("GPRMC," + strUtc + ",A,5130.1234,N,00007.5678,W,0.04,54.7,150526,,,A"));
    EmitToPc(MakeSentence("GPVTG,54.7,T,52.4,M,0.04,N,0.07,K,A"));
}

std::vector<SPcOutput> CReceiver::TakeOutput()
{
    // The swap leaves the queue empty, so each chunk is handed out once.
    std::vector<SPcOutput> output;
    output.swap(m_output);
    return output;
}

SReceiverSnapshot CReceiver::Snapshot() const
{
    SReceiverSnapshot snapshot;
    snapshot.cPcPort = m_cPcPort;
    snapshot.nStartRate = m_nStartRate;
    snapshot.rates = m_rates;
    // A dead receiver sends nothing although its flag is still set, so it is reported as off.
    snapshot.bPeriodicOutput = m_bPeriodic && !m_bDead;
    snapshot.bPassThrough = m_bPassThrough;
    snapshot.bLineDropped = m_bLineDropped;
    snapshot.nJiUnderstood = m_nJiUnderstood;
    return snapshot;
}

} // namespace tsim
