#include "PumpWait.h"

#include "PumpWaiter.h"

void PumpWait(unsigned nMilliseconds)
{
    CPumpWaiter waiter;
    waiter.Wait(nMilliseconds);
}
