#pragma once

#include <functional>

// Returns after nMilliseconds, while running whatever other threads post to the calling thread
// in the meantime. A sleeper thread signals the end of the wait; until then the caller blocks on
// the event and its own queue together, so a wait costs no CPU.
void PumpWait(unsigned nMilliseconds);
