#pragma once

// An image stream is paced by some 16,000 short sleeps (each chunk's line time and its pause).
// The kernel lets a sleep run late by its timer slack (50 us by default on Linux), which adds up
// to a second over an update. Front ends call this once at start, before they make threads, so
// that every thread of the process sleeps as asked. On Windows it asks for a 1 ms timer tick
// (timeBeginPeriod) until the process ends. Does nothing where there is no such setting.
void UseFineTimerSlack();
