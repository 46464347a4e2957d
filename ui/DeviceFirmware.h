#pragma once

#include <string>

// After a complete load: asks the device on port C, through the receiver at the rate it was put
// back to, which firmware it runs now, as `tarvold-cli --verify` does (every second, for at most
// 30 s). Returns the version when the device answers as this product with the version of the image
// this program carries; an empty text when it does not confirm it (silent, another product,
// another version, or the port would not open).
//
// Threading: blocks for as long as the device takes; call it on a worker thread.
std::string AskDeviceFirmware(int nPort, int nRate);
