#include "OsText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The system's text goes inside a sentence of ours: "COM3 is not there (<text>)."
TEST(OsText, ReadsInsideASentence)
{
    // Numbers every system knows (on both: 2 is "not found", 5 is denied or an I/O error).
    for (const unsigned long nError : {2ul, 5ul, 13ul, 22ul})
    {
        SCOPED_TRACE(nError);
        const std::string strText = OsText(nError);
        ASSERT_FALSE(strText.empty());
        EXPECT_EQ(strText.find_first_of("\r\n"), std::string::npos) << strText;
        EXPECT_NE(strText.back(), '.') << strText;
        EXPECT_NE(strText.back(), ' ') << strText;
    }
    EXPECT_NE(OsText(2), OsText(5));
}

TEST(OsText, ANumberTheSystemDoesNotKnowIsNamed)
{
    const unsigned long nUnknown = 2147418112ul;
    EXPECT_NE(OsText(nUnknown).find(std::to_string(nUnknown)), std::string::npos)
        << OsText(nUnknown);
}
} // namespace
