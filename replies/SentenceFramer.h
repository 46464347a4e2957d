#pragma once

class cCallback;

// The first stop of every received chunk: passes it on, as text, to one callback. The cutting into
// sentences happens further down the chain; the framer keeps nothing between calls.
//
// Threading: Feed runs on the thread that reads the serial link (a load's worker thread).
class CSentenceFramer
{
public:
    // pCallback is not owned and may be null (every chunk is then dropped).
    explicit CSentenceFramer(cCallback* pCallback);

    // Passes the first nLength bytes of pData, cut at the first NUL, to the callback in one call.
    // A length of 0 (or less) still makes one call, with an empty text.
    void Feed(const unsigned char* pData, int nLength);

private:
    cCallback* const m_pCallback;
};
