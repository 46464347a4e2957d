/*
 * Each call waits on its own short-lived CThreadWaiter.
 */
#include "PumpWait.h"

#include "ThreadWaiter.h"

void PumpWait(unsigned nMilliseconds)
{
    CThreadWaiter waiter;
    waiter.Wait(nMilliseconds);
}
