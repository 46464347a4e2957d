#include "CliMessageSink.h"

#include "ConsoleReporter.h"

CCliMessageSink::CCliMessageSink(CConsoleReporter& reporter, EPolicy policy, bool bTerminal,
                                 std::FILE* pIn)
    : m_reporter(reporter)
    , m_policy(policy)
    , m_bTerminal(bTerminal)
    , m_pIn(pIn)
{
}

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
    const bool bYes = m_reporter.AskYesNo(message.strText, m_pIn);
    return bYes ? EMessageAnswer::Yes : EMessageAnswer::No;
}
