// The protocol's floor for the benchmarks: the time a whole update of the shipped image cannot
// beat, against a default simulated receiver (57600 baud, found on the fifth probe). It is every
// wait of the update plus the line time of every byte it writes (10 bits a byte, at the rate the
// line runs at when the byte is written), the command lines at the slow rates of detection
// included. The tool waits from the moment the line is free and writes only once it is, so the
// two add up. Prints the parts and the floor, in milliseconds.
//
// The update runs on the virtual clock with a one-record image, which takes a second or two
// (the port still spends each write's line time in real time, so the shipped image itself would
// take three and a half minutes). The shipped image's part is then added: per full chunk its
// line time and the pause, and the tail's line time, at the rate the small image went out at.
// The entry command carries the image's size, so its digits are counted for the shipped image.

#include "BuildInfo.h"
#include "LinkTap.h"
#include "LoadState.h"
#include "LoaderQM300.h"
#include "ResourceTable.h"
#include "SerialLink.h"
#include "SimHarness.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr unsigned long long kChunkSize = 50;

double LineMs(unsigned long long nBytes, int nRate)
{
    return 10.0 * 1000.0 * static_cast<double>(nBytes) / nRate;
}

class CSummingClock : public cWaitClock
{
public:
    explicit CSummingClock(cWaitClock& next)
        : m_next(next)
    {
    }
    void Wait(unsigned nMs) override
    {
        nTotalMs += nMs;
        m_next.Wait(nMs);
    }
    unsigned long long nTotalMs = 0;

private:
    cWaitClock& m_next;
};

// Passes everything on to the harness, and keeps each write with the rate the port ran at as it
// was written. A command line goes out a byte per write; the image in blocks.
class CLineTimeTap : public cLinkTap
{
public:
    CLineTimeTap(cLinkTap& next, const CSerialLink& link)
        : m_next(next)
        , m_link(link)
    {
    }
    void OnOpen(bool bOk, int nPort, const std::string& strPath, int nBaudRate) override
    {
        m_next.OnOpen(bOk, nPort, strPath, nBaudRate);
    }
    void OnClose() override { m_next.OnClose(); }
    void OnSent(const unsigned char* pData, int nLength, bool bOk) override
    {
        const int nRate = m_link.GetLineRate();
        if (nLength == 1)
        {
            strCommands.push_back(static_cast<char>(pData[0]));
            commandRates.push_back(nRate);
        }
        else if (nLength > 1)
        {
            nImageBytes += static_cast<unsigned long long>(nLength);
            nImageRate = nRate;
        }
        m_next.OnSent(pData, nLength, bOk);
    }
    void OnReceived(const unsigned char* pData, int nLength) override
    {
        m_next.OnReceived(pData, nLength);
    }

    std::string strCommands;
    std::vector<int> commandRates; // one per byte of strCommands
    unsigned long long nImageBytes = 0;
    int nImageRate = 0;

private:
    cLinkTap& m_next;
    const CSerialLink& m_link;
};
} // namespace

int main()
{
    // One record and the end record: a single tail, no chunk pauses to subtract.
    static const std::string kTinyImage = ":0400000001020304F2\r\n:00000001FF\r\n";
    SResource image;
    if (!FindResource(BuildInfo::kImageResourceType, BuildInfo::kImageResourceId, image) ||
        image.nSize == 0)
    {
        std::fprintf(stderr, "this build carries no firmware image\n");
        return 1;
    }
    CSimHarness harness(tsim::SSimOptions{});
    CLoadState state;
    state.SetPort(harness.ComPort());
    CSummingClock clock(harness);
    std::string strCommands;
    std::vector<int> commandRates;
    unsigned long long nTinyBytes = 0;
    int nImageRate = 0;
    {
        CLoaderQM300 loader(state);
        harness.Attach(loader);
        CLineTimeTap tap(harness, loader.GetLink());
        loader.SetLinkTap(&tap);
        loader.SetWaitClock(&clock);
        loader.SetImage(reinterpret_cast<const unsigned char*>(kTinyImage.data()),
                        static_cast<std::uint32_t>(kTinyImage.size()));
        loader.Load();
        loader.SetLinkTap(&harness); // the tap goes before the loader does
        strCommands = tap.strCommands;
        commandRates = tap.commandRates;
        nTinyBytes = tap.nImageBytes;
        nImageRate = tap.nImageRate;
    }
    if (state.GetStatus() != STATUS_UPDATE_COMPLETE || !harness.Problem().empty())
    {
        std::fprintf(stderr, "the virtual update did not complete (status %d) %s\n",
                     static_cast<int>(state.GetStatus()), harness.Problem().c_str());
        return 1;
    }
    if (nTinyBytes != kTinyImage.size() || nImageRate <= 0)
    {
        std::fprintf(stderr, "the image went out as %llu bytes at %d baud, not as %zu\n",
                     nTinyBytes, nImageRate, kTinyImage.size());
        return 1;
    }

    std::map<int, unsigned long long> bytesAtRate;
    double dCommandMs = 0;
    for (std::size_t i = 0; i < commandRates.size(); ++i)
    {
        if (commandRates[i] <= 0)
        {
            std::fprintf(stderr, "a command byte went out on a port without a rate\n");
            return 1;
        }
        ++bytesAtRate[commandRates[i]];
        dCommandMs += LineMs(1, commandRates[i]);
    }
    // The shipped image's size in the entry command, where the small one's stands.
    const std::string strTinySize = "APPTRANSFER," + std::to_string(kTinyImage.size());
    const long long nExtraDigits = static_cast<long long>(std::to_string(image.nSize).size()) -
                                   static_cast<long long>(std::to_string(kTinyImage.size()).size());
    unsigned nEntries = 0;
    for (std::size_t nAt = strCommands.find(strTinySize); nAt != std::string::npos;
         nAt = strCommands.find(strTinySize, nAt + 1))
    {
        ++nEntries;
        const int nRate = commandRates[nAt];
        bytesAtRate[nRate] = static_cast<unsigned long long>(
            static_cast<long long>(bytesAtRate[nRate]) + nExtraDigits);
        dCommandMs += static_cast<double>(nExtraDigits) * LineMs(1, nRate);
    }
    if (nEntries == 0)
    {
        std::fprintf(stderr, "no entry command with the image's size was sent\n");
        return 1;
    }

    const unsigned long long nFullChunks = image.nSize / kChunkSize;
    const unsigned long long nTail = image.nSize % kChunkSize;
    const unsigned long long nPauseMs =
        nFullChunks * static_cast<unsigned long long>(state.GetChunkDelay());
    const double dImageMs = LineMs(image.nSize, nImageRate);
    const double dFloorMs = static_cast<double>(clock.nTotalMs + nPauseMs) + dCommandMs + dImageMs;

    std::printf("fixed_waits_ms %llu\n", clock.nTotalMs);
    std::printf("chunks %llu\ntail_bytes %llu\nchunk_pauses_ms %llu\n", nFullChunks, nTail,
                nPauseMs);
    std::printf("waits_ms %llu\n", clock.nTotalMs + nPauseMs);
    unsigned long long nCommandBytes = 0;
    for (const auto& [nRate, nBytes] : bytesAtRate)
    {
        std::printf("command_bytes_at_%d %llu\n", nRate, nBytes);
        nCommandBytes += nBytes;
    }
    std::printf("command_bytes %llu\ncommand_line_ms %.1f\n", nCommandBytes, dCommandMs);
    std::printf("image_bytes %zu\nimage_line_ms %.1f\n", image.nSize, dImageMs);
    std::printf("floor_ms %.1f\n", dFloorMs);
    return 0;
}
