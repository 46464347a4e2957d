#pragma once

#include <string>
#include <string_view>

// UTF-8, the text of the whole program, to and from UTF-16, the text of Windows' wide functions.
// A conversion never fails and never drops text silently: a byte sequence that is not UTF-8 (a
// stray continuation byte, a cut-off sequence, an overlong form, an encoded surrogate, a value
// past U+10FFFF) and a surrogate without its partner each become one U+FFFD, the replacement
// character, per maximal piece that cannot be read, so that a name from a driver or a device
// still shows, marked where it was damaged.
//
// Threading: pure functions; any thread.

std::u16string Utf8ToUtf16(std::string_view strText);
std::string Utf16ToUtf8(std::u16string_view strText);

// The same for the platform's wide text: UTF-16 where wchar_t has 16 bits (Windows), UTF-32 where
// it has 32.
std::wstring Utf8ToWide(std::string_view strText);
std::string WideToUtf8(std::wstring_view strText);
