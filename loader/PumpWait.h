#pragma once

// Returns after nMilliseconds, while running whatever other threads post to the calling thread
// in the meantime. The caller blocks on its own queue until the end of the wait, so a wait costs
// no CPU.
//
// What keeps moving: calls that other threads post to the waiting thread's CThreadQueue, and on
// Windows the thread's own window messages as well. A load's worker owns no window: its message
// boxes are shown by the front end on the window's thread (the dialog hands each one over and
// waits for the answer), so nothing posts to a worker today; the wait keeps the queue moving so
// that it means the same on both systems and whatever a thread may own.
//
// A loader waits through its thread's waiter, a CThreadWaiter, which another thread can stop.
void PumpWait(unsigned nMilliseconds);
