#pragma once

#include "LoadStatus.h"

#include <functional>
#include <memory>

class CLoadState;
class CLoader;
class CLoaderQM300;

// One load's steps around the load itself, as every front end runs them (the dialog, the
// command line, the tests): before the worker starts, the state is reset, the port set, the
// loader built and handed to the front end's setup, the loading flag set; after the load, a last
// drawing, the loading flag cleared, the front end's controls given back, the state reset and
// the loader deleted.

// How a load ended, read before the state is reset for the next one: everything a front end
// needs to tell the user what happened to the device and to the receiver.
struct SLoadResult
{
    LoadStatus status = STATUS_NOT_CONNECTED;
    bool bLoaderEntered = false;    // the device was told to enter its loader: a load cut short
                                    // from there on left its firmware incomplete
    bool bImageComplete = false;    // all of it went out: the device has its image
    bool bStopped = false;          // a front end asked the load to stop
    int nFoundBaudRate = 0;         // the rate the receiver was found at (0: never found)
    bool bReceiverRestored = false; // its port was moved back to that rate
    int nBaudRateNow = 0;           // the rate its port listens at now (0: never moved, as found)
    bool bImageDamaged = false;     // the image did not match the build's record: nothing was sent
};

// The steps before the worker starts, on the front end's thread. fnSetup sees the new loader
// before it runs (a message sink, a trace, a device path, a test's clock). The caller hands the
// loader to the worker, which runs Load and then EndLoad.
std::unique_ptr<CLoaderQM300> BeginLoad(CLoadState& state, int nPort,
                                        const std::function<void(CLoader&)>& fnSetup);

// The steps after the load: fnFinalDraw draws the state once more while the loading flag still
// holds, fnGiveBack gives the front end its controls back once it is cleared (either may be
// empty); the state is reset and the loader deleted.
SLoadResult EndLoad(CLoadState& state, std::unique_ptr<CLoaderQM300> pLoader,
                    const std::function<void()>& fnFinalDraw,
                    const std::function<void()>& fnGiveBack);
