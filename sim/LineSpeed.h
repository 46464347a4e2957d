#pragma once

namespace tsim
{

// The line speed of a terminal, read through a descriptor of its pseudo-terminal master (which
// reports the slave's settings). Non-standard rates are read exactly where the kernel supports
// it. nIn is the receive speed (the rate the PC listens at), nOut the transmit speed.
struct SLineSpeed
{
    unsigned nIn = 0;
    unsigned nOut = 0;
};

// False when the descriptor gives no terminal settings at all.
bool QueryLineSpeed(int nFd, SLineSpeed& speed);

} // namespace tsim
