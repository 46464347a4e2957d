#pragma once

#include <chrono>
#include <optional>
#include <string_view>

// Times as the record writes them, and as a reader of the record asks for them.

// The record's own form, as FormatUtc writes it: "2026-12-17T10:31:05.123Z" (the fraction may
// have from 1 to 9 digits or be left out). Nothing when the text is not that form, or names a
// time outside 1900..2199 (a clock of nanoseconds holds no more).
std::optional<std::chrono::system_clock::time_point> ParseEntryTime(std::string_view text);

// A time a person gives: a date ("2027-01-04"), or a date and a time of day ("2027-01-04T18:00",
// a blank for the T, seconds and a fraction optional), in UTC as the record is, or with its
// offset ("Z", "+01:00", "-0500"). bDateOnly tells that no time of day was given.
std::optional<std::chrono::system_clock::time_point> ParseGivenTime(std::string_view text,
                                                                    bool& bDateOnly);
