/*
 * Follows received bytes from the framer to a member function: CSentenceFramer turns a buffer and
 * its length into one text and passes it to a callback, which calls the bound member on the bound
 * object. A recorder at the end of the chain keeps what arrives. The parts are joined by plain
 * pointers, so the tests create the recorder first, then the callback, then the framer, and each
 * outlives its user.
 */
#include "Callback.h"
#include "SentenceFramer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace
{

struct SRecorder
{
    void Take(std::string strText) { texts.push_back(std::move(strText)); }
    std::vector<std::string> texts;
};

TEST(Callback, BoundCallbackCallsTheMemberWithTheText)
{
    SRecorder recorder;
    TCallback<SRecorder> callback;
    callback.m_pObject = &recorder;
    callback.m_pfnMember = &SRecorder::Take;

    // Called through the base class, as the framer does not know the receiver's type.
    cCallback& base = callback;
    base.Invoke("$>JI,1");
    base.Invoke("");

    EXPECT_EQ(recorder.texts, (std::vector<std::string>{"$>JI,1", ""}));
}

TEST(Callback, UnboundFunctionWritesTheDiagnosticAndDropsTheText)
{
    SRecorder recorder;
    TCallback<SRecorder> callback;
    callback.m_pObject = &recorder; // an object alone does not make it bound

    testing::internal::CaptureStdout();
    callback.Invoke("dropped");
    const std::string strOutput = testing::internal::GetCapturedStdout();

    // The text is spelled out here to pin its exact wording, with no line end; the next test
    // compares with the constant.
    EXPECT_EQ(strOutput, "ERROR : the callback function has not been defined !!!!");
    EXPECT_TRUE(recorder.texts.empty());
}

TEST(Callback, FunctionWithoutObjectIsTreatedAsUnbound)
{
    // The object pointer is left as the constructor set it, so this also relies on its starting
    // out null.
    TCallback<SRecorder> callback;
    callback.m_pfnMember = &SRecorder::Take;

    testing::internal::CaptureStdout();
    callback.Invoke("dropped");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kCallbackUnboundMessage);
}

struct SFeedCase
{
    const char* name;
    // A std::string, so that a case can hold NUL bytes; such literals need the s suffix, or they
    // would end at the first NUL.
    std::string bytes; // the buffer handed to Feed
    // Given apart from the bytes, so that it can be shorter than the buffer, zero or negative.
    int nLength;
    std::string expected; // the one text the callback receives
};

// Test logs name each case, not its bytes.
void PrintTo(const SFeedCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class FramerFeed : public testing::TestWithParam<SFeedCase>
{
};

TEST_P(FramerFeed, PassesTheChunkAsOneText)
{
    const SFeedCase& c = GetParam();
    SRecorder recorder;
    TCallback<SRecorder> callback;
    callback.m_pObject = &recorder;
    callback.m_pfnMember = &SRecorder::Take;
    CSentenceFramer framer(&callback);

    framer.Feed(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.nLength);

    // Zero and negative lengths also make exactly one call, with an empty text. The count is
    // asserted first because the next line reads element 0.
    ASSERT_EQ(recorder.texts.size(), 1u);
    EXPECT_EQ(recorder.texts[0], c.expected);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Framer, FramerFeed,
    testing::Values(SFeedCase{"WholeChunk", "$>JI,1,2\r\n", 10, "$>JI,1,2\r\n"},
                    SFeedCase{"OnlyTheGivenLength", "$>JSHOW,THISPORT", 7, "$>JSHOW"},
                    SFeedCase{"CutAtTheFirstNul", "ab\0cd\0e"s, 7, "ab"},
                    SFeedCase{"LeadingNul", "\0abc"s, 4, ""},
                    SFeedCase{"HighBytesKept", "\x80\xFF$", 3, "\x80\xFF$"},
                    SFeedCase{"ZeroLength", "abc", 0, ""},
                    SFeedCase{"NegativeLength", "abc", -5, ""}),
    [](const testing::TestParamInfo<SFeedCase>& testCase) { return testCase.param.name; });

TEST(Framer, NullDataStillMakesOneEmptyCall)
{
    SRecorder recorder;
    TCallback<SRecorder> callback;
    callback.m_pObject = &recorder;
    callback.m_pfnMember = &SRecorder::Take;
    CSentenceFramer framer(&callback);

    framer.Feed(nullptr, 10);

    EXPECT_EQ(recorder.texts, std::vector<std::string>{""});
}

TEST(Framer, WithoutCallbackDropsEverything)
{
    // Having no callback is silent, unlike a callback that is there but unbound, which prints the
    // diagnostic.
    CSentenceFramer framer(nullptr);
    const unsigned char bytes[] = "$>JI,1";
    testing::internal::CaptureStdout();
    framer.Feed(bytes, 6);
    framer.Feed(bytes, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
