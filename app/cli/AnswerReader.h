#pragma once

#include <cstdio>
#include <memory>
#include <string>

// Reads a person's answer from the terminal in a way that another thread can cut short: a stop
// signal must not wait for someone to type.
//
// Threading: ReadLine on one thread; Cancel from any other.
class CAnswerReader
{
public:
    explicit CAnswerReader(std::FILE* pIn);
    ~CAnswerReader();
    CAnswerReader(const CAnswerReader&) = delete;
    CAnswerReader& operator=(const CAnswerReader&) = delete;

    // A line without its line end. False at the end of the input, on an error, or once
    // cancelled (then at once, and for every later call).
    bool ReadLine(std::string& strLine);
    void Cancel();

private:
    // Adds one typed character to the line; true when it ended the line (the line end, with a
    // carriage return before it, is not kept).
    static bool TakeChar(std::string& strLine, char c);

    struct SImpl;
    std::unique_ptr<SImpl> m_pImpl;
};
