#pragma once

#include <string_view>

// The receiver's command language as this tool speaks it: every command text and reply word in
// one place. The loader composes its lines from these; the reply parsers match these words.
// Each command goes out as one line ending in CR LF; several may share a line, separated by CR LF.
namespace ReceiverCommand
{
inline constexpr std::string_view kLineBreak = "\r\n";

// Commands to the receiver.
inline constexpr std::string_view kEndPassThrough = "$JCONN,X"; // ends any pass-through to port C
inline constexpr std::string_view kOutputOff = "$JOFF";         // stops this port's periodic output
inline constexpr std::string_view kInfo = "$JI";                // answered by a ">JI" sentence
inline constexpr std::string_view kBaud = "$JBAUD,";            // + rate: moves the PC's port
inline constexpr std::string_view kShow = "$JSHOW";             // answered by ">JSHOW" lines
inline constexpr std::string_view kRelayPortC = "$JRELAY,PORTC,"; // + a command for port C
inline constexpr std::string_view kPortCBaud19200 = "$JBAUD,19200,PORTC";
inline constexpr std::string_view kPassThroughPortC = "$JCONN,C"; // everything passes to port C

// Commands for the device on port C (relayed, or sent through the pass-through).
inline constexpr std::string_view kN2kMode = "$JN2KMODE";
inline constexpr std::string_view kVersion = "$JVERSION";
inline constexpr std::string_view kSerialMode = "$JSERIALMODE";
inline constexpr std::string_view kAppTransfer = "$JAPPTRANSFER"; // + optional ",<size>"
} // namespace ReceiverCommand

namespace ReceiverReply
{
// Sentence addresses (the dispatcher upper-cases what it receives before comparing).
inline constexpr std::string_view kInfoAddress = ">JI";
inline constexpr std::string_view kShowAddress = ">JSHOW";

// The ">JSHOW" setting that names the receiver port the PC is on, and the five port names in
// index order (0 = PORTA ... 4 = PORTU).
inline constexpr std::string_view kThisPort = "THISPORT";
inline constexpr std::string_view kPortNames[] = {"PORTA", "PORTB", "PORTC", "PORTD", "PORTU"};

// Replies of the device on port C, found anywhere in a received chunk.
inline constexpr std::string_view kN2kModeReply = "$>JN2KMODE";
inline constexpr std::string_view kSerialModeReply = "$>JSERIALMODE";
inline constexpr std::string_view kVersionReply = "$>JVERSION,";
} // namespace ReceiverReply
