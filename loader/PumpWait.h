#pragma once

// Returns after nMilliseconds, while running whatever other threads post to the calling thread
// in the meantime. A sleeper thread signals the end of the wait; until then the caller blocks on
// the event and its own queue together, so a wait costs no CPU.
//
// Who posts to a thread's queue: on Windows, the window's thread and the system send messages to
// windows that a load's worker owns (its message boxes), and the wait must keep them moving. On
// Linux nothing posts to a worker today; the queue (CThreadQueue) is there so that the wait means
// the same on both.
//
// This is a wait on its own, with a sleeper thread for this one call. A loader waits through a
// CPumpWaiter, which keeps one sleeper for all its waits and can be stopped.
void PumpWait(unsigned nMilliseconds);
