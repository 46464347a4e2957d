#include "TextEscape.h"

#include <gtest/gtest.h>

namespace
{
TEST(TextEscape, TerminalAndJsonForms)
{
    struct
    {
        std::string in;
        std::string terminal;
        std::string json;
    } const cases[] = {
        {"1.6.2", "1.6.2", "\"1.6.2\""},
        {"", "", "\"\""},
        {"a\"b\\c", "a\"b\\\\c", "\"a\\\"b\\\\c\""},
        {"\r\n\t", "\\x0D\\x0A\\x09", "\"\\r\\n\\t\""},
        {std::string("\x1b[31m\x7f\x80\xff", 8), "\\x1B[31m\\x7F\\x80\\xFF",
         "\"\\u001b[31m\\u007f\\u0080\\u00ff\""},
        {std::string("x\0y", 3), "x\\x00y", "\"x\\u0000y\""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(EscapeUnprintable(c.in), c.terminal);
        EXPECT_EQ(JsonString(c.in), c.json);
    }
}
} // namespace
