#pragma once

// An image stream is paced by some 16,000 short sleeps (each chunk's line time and its pause),
// and each one that ends late adds to the update. Front ends call this once at start, before they
// make threads, so that every thread of the process sleeps as asked:
// - Linux: the timer slack, by which the kernel lets a sleep run late (50 us by default, a second
//   over an update), is made 1 ns;
// - Windows: a 1 ms timer tick (timeBeginPeriod) until the process ends, instead of 15.6 ms.
// Does nothing where there is no such setting.
void UsePreciseSleeps();
