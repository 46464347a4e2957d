#pragma once

#include "LoadStatus.h"

// The scale a load's result is told on: the exit codes of tarvold-cli (its help text and the
// README list them) and the result a station records for each unit.
inline constexpr int kExitComplete = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPortNotOpened = 3;
inline constexpr int kExitNotDetected = 4;
inline constexpr int kExitWrongReceiverPort = 5;
inline constexpr int kExitIncompatible = 6;
inline constexpr int kExitSameFirmware = 7;
inline constexpr int kExitConnectionLost = 8;
inline constexpr int kExitNotConfirmed = 9;
inline constexpr int kExitUnitsFailed = 10; // a station: some units did not pass; see the record

// The result of a load that ran to its end, by its last status (the README's table).
int ExitCodeForStatus(LoadStatus status);
