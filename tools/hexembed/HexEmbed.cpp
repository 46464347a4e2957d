// Build step for an edition of the tool: checks the Intel HEX image that the edition embeds and
// turns it into a C++ source holding the bytes exactly as stored, and what was recorded of them:
// their size and SHA-256, against which the program checks its image before it sends any of it.
//
//   tarvold_hexembed IMAGE OUTPUT.cpp SYMBOL [--record-only]
//
// The source defines SYMBOL[] and SYMBOL_size (the bytes; left out with --record-only, for a
// build that embeds them as a resource of its own) and SYMBOL_recorded_size and
// SYMBOL_recorded_sha256[32].
//
// An edition must never ship a corrupt image, so any fault stops the build with the line number
// of the first one: a record that does not start with ':', odd or non-hex digits, a length that
// does not match the record, a wrong checksum, a type other than 00, 01 or 04, a line not ended
// by CR LF, a missing end-of-file record or anything after it.

#include "Sha256.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    return -1;
}

// Checks one record (without its line end); returns an empty text when it is good.
std::string CheckRecord(const std::string& line, bool& bEndRecord)
{
    bEndRecord = false;
    if (line.empty() || line[0] != ':')
    {
        return "record does not start with ':'";
    }
    if (line.size() < 11)
    {
        return "record too short";
    }
    if ((line.size() - 1) % 2 != 0)
    {
        return "odd number of hex digits";
    }
    std::vector<int> bytes;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2)
    {
        const int high = HexValue(line[i]);
        const int low = HexValue(line[i + 1]);
        if (high < 0 || low < 0)
        {
            return "not a hex digit at column " + std::to_string(high < 0 ? i + 1 : i + 2);
        }
        bytes.push_back(high * 16 + low);
    }
    const int nLength = bytes[0];
    if (static_cast<int>(bytes.size()) != nLength + 5)
    {
        return "length field says " + std::to_string(nLength) + " data bytes, record holds " +
               std::to_string(static_cast<int>(bytes.size()) - 5);
    }
    int nSum = 0;
    for (int b : bytes)
    {
        nSum += b;
    }
    if ((nSum & 0xFF) != 0)
    {
        return "checksum mismatch";
    }
    const int nType = bytes[3];
    switch (nType)
    {
    case 0x00:
        break;
    case 0x01:
        if (nLength != 0)
        {
            return "end-of-file record with data";
        }
        bEndRecord = true;
        break;
    case 0x04:
        if (nLength != 2)
        {
            return "extended linear address record must hold 2 bytes";
        }
        break;
    default:
        return "record type " + std::to_string(nType) + " is not 00, 01 or 04";
    }
    return {};
}

// Returns an empty text when the image is good, else "line N: what".
std::string CheckImage(const std::string& text)
{
    if (text.empty())
    {
        return "line 1: the image is empty";
    }
    std::size_t nPos = 0;
    int nLine = 0;
    bool bEnded = false;
    while (nPos < text.size())
    {
        ++nLine;
        if (bEnded)
        {
            return "line " + std::to_string(nLine) + ": data after the end-of-file record";
        }
        const std::size_t nEnd = text.find('\n', nPos);
        if (nEnd == std::string::npos)
        {
            return "line " + std::to_string(nLine) + ": not ended by CR LF";
        }
        if (nEnd == nPos || text[nEnd - 1] != '\r')
        {
            return "line " + std::to_string(nLine) + ": ended by LF alone, not CR LF";
        }
        const std::string record = text.substr(nPos, nEnd - 1 - nPos);
        if (record.find('\r') != std::string::npos)
        {
            return "line " + std::to_string(nLine) + ": stray CR inside the record";
        }
        const std::string fault = CheckRecord(record, bEnded);
        if (!fault.empty())
        {
            return "line " + std::to_string(nLine) + ": " + fault;
        }
        nPos = nEnd + 1;
    }
    if (!bEnded)
    {
        return "line " + std::to_string(nLine) + ": no end-of-file record (:00000001FF) at the end";
    }
    return {};
}

bool WriteSource(const std::string& path, const std::string& symbol, const std::string& bytes,
                 bool bRecordOnly)
{
    const CSha256::Digest digest = CSha256::Of(bytes.data(), bytes.size());
    std::ostringstream out;
    out << "// Generated from the embedded firmware image. Do not edit.\n"
        << "#include <cstddef>\n\n"
        << "extern const std::size_t " << symbol << "_recorded_size;\n"
        << "extern const unsigned char " << symbol << "_recorded_sha256[32];\n"
        << "const std::size_t " << symbol << "_recorded_size = " << bytes.size() << ";\n"
        << "// SHA-256 " << CSha256::ToHex(digest) << "\n"
        << "const unsigned char " << symbol << "_recorded_sha256[32] = {";
    for (const std::uint8_t byte : digest)
    {
        out << static_cast<unsigned>(byte) << ",";
    }
    out << "};\n";
    if (!bRecordOnly)
    {
        out << "\nextern const unsigned char " << symbol << "[];\n"
            << "extern const std::size_t " << symbol << "_size;\n"
            << "const std::size_t " << symbol << "_size = " << bytes.size() << ";\n"
            << "alignas(16) const unsigned char " << symbol << "[] = {";
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            if (i % 24 == 0)
            {
                out << "\n";
            }
            out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
        }
        out << "\n0};\n";
    }
    std::ofstream file(path, std::ios::binary);
    file << out.str();
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv)
{
    const bool bRecordOnly = argc == 5 && std::string(argv[4]) == "--record-only";
    if (argc != 4 && !bRecordOnly)
    {
        std::fprintf(stderr, "usage: %s IMAGE OUTPUT.cpp SYMBOL [--record-only]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "%s: cannot read the firmware image\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string fault = CheckImage(text);
    if (!fault.empty())
    {
        // The compiler-style form makes editors jump to the faulty line.
        std::fprintf(stderr,
                     "%s:%s\nerror: the firmware image is not valid Intel HEX; "
                     "an edition cannot embed it\n",
                     argv[1], fault.substr(5).c_str());
        return 1;
    }
    if (!WriteSource(argv[2], argv[3], text, bRecordOnly))
    {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
