#pragma once

#include "MessageSink.h"

#include <cstdio>

class CConsoleReporter;

// How tarvold-cli answers the load's message boxes: OK for the notices; for the same-version
// question the answer given with --yes/--no, else the terminal's, else No (the safe one).
// Threading: called on the load's worker thread.
class CCliMessageSink : public cMessageSink
{
public:
    enum class EPolicy
    {
        AlwaysYes,
        AlwaysNo,
        Ask, // on the terminal; falls back to No when there is none
    };

    CCliMessageSink(CConsoleReporter& reporter, EPolicy policy, bool bTerminal, std::FILE* pIn);

    EMessageAnswer ShowMessage(const SMessage& message) override;

private:
    CConsoleReporter& m_reporter;
    EPolicy m_policy;
    bool m_bTerminal;
    std::FILE* m_pIn;
};
