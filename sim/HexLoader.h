#pragma once

#include "SimSha256.h"
#include "SparseImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tsim
{

// What the device's loader concluded about one Intel HEX stream.
struct SVerdict
{
    bool bOk = false;
    std::uint64_t nTimeMs = 0;   // when the verdict was given
    std::uint64_t nHexBytes = 0; // from the first ':' through the line end after the end record
    std::uint64_t nRecords = 0;  // lines that began with ':'
    std::uint64_t nDataBytes = 0;
    std::string strSha256; // of those nHexBytes bytes
    // "end record", "missing end record" (the stream stopped at a line end) or "truncated" (it
    // stopped inside a line).
    std::string strEnding;
    // The first error and its line (line 1 holds the first ':'); empty and 0 for a good image.
    // A stream without an end record and no earlier error carries its ending here.
    std::string strError;
    std::uint64_t nErrorLine = 0;
    std::optional<std::uint32_t> nLowAddress;
    std::optional<std::uint32_t> nHighAddress;
};

// The device's loader: takes the bytes that follow the loader-entry command, ignores everything
// up to the first ':', then reads Intel HEX records (each line ending in CR LF or LF), checks
// each record's digits, length, checksum and type (00 data, 01 end of file, 04 extended linear
// address) and builds the memory image. The line end after a good end-of-file record gives the
// verdict; an error does not stop the reading, so the verdict names the first one.
//
// Threading: the thread that drives the simulator.
class CHexLoader
{
public:
    // Feeds stream bytes. Returns how many were consumed: all of them, or fewer when a verdict
    // was reached (the bytes after the end record's line end are not the loader's).
    std::size_t Feed(std::string_view bytes, std::uint64_t nNowMs);

    // The stream stopped early (pass-through ended, line dropped, run ended). Gives the bad
    // verdict when a stream had begun; nothing when no ':' ever came.
    void End(std::uint64_t nNowMs);

    bool Started() const { return m_bStarted; }
    bool Finished() const { return m_verdict.has_value(); }
    const std::optional<SVerdict>& Verdict() const { return m_verdict; }
    const CSparseImage& Image() const { return m_image; }

private:
    void HandleLine(std::uint64_t nNowMs);
    void Fail(const std::string& strError);
    void Conclude(bool bEndRecord, const std::string& strEnding, std::uint64_t nNowMs);

    bool m_bStarted = false;
    std::string m_strLine;
    bool m_bLineTooLong = false;
    std::uint64_t m_nLine = 0; // number of the line being read
    std::uint32_t m_nUpperAddress = 0;
    SVerdict m_progress;
    std::optional<SVerdict> m_verdict;
    CSha256 m_hash;
    CSparseImage m_image;
};

} // namespace tsim
