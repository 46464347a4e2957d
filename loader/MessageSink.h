#pragma once

#include <string>

// The few modal message boxes of a load go through this interface; each front end shows them in
// its own way (a dialog box, a terminal prompt, a JSON line).
enum class EMessageButtons
{
    Ok,
    YesNo,
};

enum class EMessageAnswer
{
    Ok,
    Yes,
    No,
};

struct SMessage
{
    std::string strText;   // the box's own text, exactly as it must appear ("Load Completed.")
    std::string strDetail; // optional second line: why, and what to do (may be empty)
    EMessageButtons buttons = EMessageButtons::Ok;
    bool bWarning = false; // something went wrong (the box warns; a terminal shows it as an error)
};

// Threading: called on the load's worker thread; blocks until the user has answered.
class cMessageSink
{
public:
    virtual ~cMessageSink() = default;
    virtual EMessageAnswer ShowMessage(const SMessage& message) = 0;
};
