#pragma once

// Returns after nMilliseconds, while running whatever other threads post to the calling thread
// in the meantime. The caller blocks on its own queue until the end of the wait, so a wait costs
// no CPU.
//
// Who posts to a thread's queue: on Windows, the window's thread and the system send messages to
// windows that a load's worker owns (its message boxes), and the wait must keep them moving. On
// Linux nothing posts to a worker today; the queue (CThreadQueue) is there so that the wait means
// the same on both.
//
// A loader waits through its CPumpWaiter, which another thread can stop.
void PumpWait(unsigned nMilliseconds);
