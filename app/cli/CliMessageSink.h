#pragma once

#include "MessageSink.h"

#include <atomic>
#include <cstdio>
#include <memory>

class CAnswerReader;
class CConsoleReporter;

// How tarvold-cli answers the load's message boxes: OK for the notices; for the same-version
// question the answer given with --yes/--no, else the terminal's, else No (the safe one).
// Threading: ShowMessage on the load's worker thread; Cancel from any other.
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
    ~CCliMessageSink() override;

    EMessageAnswer ShowMessage(const SMessage& message) override;
    // Ends a question that waits for its answer, and answers every later one at once, with No.
    void Cancel();

private:
    CConsoleReporter& m_reporter;
    EPolicy m_policy;
    bool m_bTerminal;
    std::unique_ptr<CAnswerReader> m_pReader;
};
