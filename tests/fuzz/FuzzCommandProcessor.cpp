#include "FuzzTargets.h"

#include "CommandProcessor.h"
#include "LoadState.h"

#include <algorithm>
#include <string>

int FuzzCommandProcessor(const std::uint8_t* pData, std::size_t nSize)
{
    CLoadState state;
    state.SetModeOrPort(0); // as a loader leaves it
    CCommandProcessor processor(&state);

    if (nSize == 0)
    {
        processor.OnReceive(std::string());
        return 0;
    }
    // The first byte says into how many chunks the rest is cut, so that the fuzzer can move
    // sentences and banners across chunk borders. No chunk is longer than one read of the loader.
    constexpr std::size_t kMaxChunk = 1024;
    const std::size_t nChunks = 1 + pData[0] % 8;
    const char* pText = reinterpret_cast<const char*>(pData + 1);
    const std::size_t nText = nSize - 1;
    const std::size_t nChunk =
        std::clamp<std::size_t>((nText + nChunks - 1) / nChunks, 1, kMaxChunk);
    for (std::size_t nPos = 0; nPos < nText; nPos += nChunk)
    {
        processor.OnReceive(std::string(pText + nPos, std::min(nChunk, nText - nPos)));
    }

    // The longest version any rule collects is 15 bytes; types and modes come from fixed sets.
    FuzzCheck(state.GetFirmware().size() <= 15, "version text within the longest limit");
    FuzzCheck(state.IsFirmwareKnown() || state.GetFirmware().empty(), "text only with the flag");
    const int nType = state.GetDeviceType();
    FuzzCheck((nType >= 0 && nType <= 6) || nType == CLoadState::kDeviceTypeUnknownModel,
              "device type is a known code, or another product's");
    const int nMode = state.GetModeOrPort();
    FuzzCheck(nMode >= 0 && nMode <= 2, "mode is 0, 1 or 2");
    const int nPort = state.GetReceiverPort();
    FuzzCheck(nPort >= 0 && nPort <= CLoadState::kReceiverPortUnknown, "receiver port in range");
    return 0;
}
