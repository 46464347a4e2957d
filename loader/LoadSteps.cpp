#include "LoadSteps.h"

#include "LoadState.h"
#include "LoaderQM300.h"

std::unique_ptr<CLoaderQM300> BeginLoad(CLoadState& state, int nPort,
                                        const std::function<void(CLoader&)>& fnSetup)
{
    state.Reset();
    state.SetPort(nPort);
    auto pLoader = std::make_unique<CLoaderQM300>(state);
    if (fnSetup)
    {
        fnSetup(*pLoader);
    }
    state.SetLoading(true);
    return pLoader;
}

SLoadResult EndLoad(CLoadState& state, std::unique_ptr<CLoaderQM300> pLoader,
                    const std::function<void()>& fnFinalDraw,
                    const std::function<void()>& fnGiveBack)
{
    // The last status of the load reaches the screen even when the load ended between two
    // drawings.
    if (fnFinalDraw)
    {
        fnFinalDraw();
    }
    SLoadResult result;
    result.status = state.GetStatus();
    result.bLoaderEntered = pLoader->HasEnteredLoader();
    result.bImageComplete = pLoader->HasSentWholeImage();
    result.bStopped = pLoader->IsStopRequested();
    result.bImageDamaged = pLoader->IsImageDamaged();
    result.nFoundBaudRate = state.GetRestoreBaudRate();
    result.bReceiverRestored = pLoader->IsReceiverRestored();
    // Once found, the receiver was moved to the working rate, and stays there unless put back.
    if (result.nFoundBaudRate > 0)
    {
        result.nBaudRateNow =
            result.bReceiverRestored ? result.nFoundBaudRate : state.GetBaudRate();
    }
    state.SetLoading(false);
    if (fnGiveBack)
    {
        fnGiveBack();
    }
    state.Reset();
    pLoader.reset();
    return result;
}
