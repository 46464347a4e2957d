// libFuzzer's entry point for one target; TARVOLD_FUZZ_ENTRY names the function it drives.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    return TARVOLD_FUZZ_ENTRY(pData, nSize);
}
