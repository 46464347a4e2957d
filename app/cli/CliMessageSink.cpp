/*
 * Turns the load's message boxes into answers: a notice gets Ok at once, while a question is
 * settled by the policy, then by the lack of a terminal, and only then by a typed line. Every path
 * also goes through the reporter, either as one Message call that carries the answer or as
 * BeginQuestion and EndQuestion around the read.
 */
#include "CliMessageSink.h"

#include "AnswerReader.h"
#include "ConsoleReporter.h"

#include <string>

CCliMessageSink::CCliMessageSink(CConsoleReporter& reporter, EPolicy policy, bool bTerminal,
                                 std::FILE* pIn)
    : m_reporter(reporter)
    , m_policy(policy)
    , m_bTerminal(bTerminal)
    , m_pReader(std::make_unique<CAnswerReader>(pIn))
{
}

CCliMessageSink::~CCliMessageSink() = default;

EMessageAnswer CCliMessageSink::ShowMessage(const SMessage& message)
{
    if (message.buttons == EMessageButtons::Ok)
    {
        m_reporter.Message(message, EMessageAnswer::Ok, "");
        return EMessageAnswer::Ok;
    }
    switch (m_policy)
    {
    case EPolicy::AlwaysYes:
        m_reporter.Message(message, EMessageAnswer::Yes, "answered yes (--yes)");
        return EMessageAnswer::Yes;
    case EPolicy::AlwaysNo:
        m_reporter.Message(message, EMessageAnswer::No, "answered no (--no)");
        return EMessageAnswer::No;
    case EPolicy::Ask:
        break;
    }
    if (!m_bTerminal)
    {
        m_reporter.Message(message, EMessageAnswer::No,
                           "answered no: there is no terminal to ask on; pass --yes to re-install");
        return EMessageAnswer::No;
    }
    // The reporter is not held while the person thinks: a stop must get through meanwhile.
    m_reporter.BeginQuestion(message.strText);
    std::string strAnswer;
    const bool bAnswered = m_pReader->ReadLine(strAnswer);
    // Only the first byte counts: "y" and "Yes" agree, while " y", an empty line and a read that
    // ended without a line all mean No.
    const bool bYes =
        bAnswered && !strAnswer.empty() && (strAnswer[0] == 'y' || strAnswer[0] == 'Y');
    m_reporter.EndQuestion(bAnswered);
    return bYes ? EMessageAnswer::Yes : EMessageAnswer::No;
}

void CCliMessageSink::Cancel()
{
    m_pReader->Cancel();
}
