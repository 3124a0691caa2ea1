/*
 * Checks the text and look of the error box, and the wrapper that turns an exception into such a
 * box. A parameterized test feeds messages straight to ErrorBoxText. The other tests call the
 * functions that show a box and read back what a TBoxAnswerer recorded, so each creates its
 * answerer before making the call.
 */
#include "ErrorBox.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

struct TFullStopCase {
    const char* Name;
    const char* Message;
    const char* Shown;
};

class FullStopTest : public ::testing::TestWithParam<TFullStopCase> {};

TEST_P(FullStopTest, IsAddedAfterACharacterSortingAboveIt) {
    const TFullStopCase& C = GetParam();
    EXPECT_EQ(ErrorBoxText(QString::fromUtf8(C.Message)), QString::fromUtf8(C.Shown));
}

// The last character's code decides: slash (0x2F) and colon (0x3A) lie above the full stop (0x2E)
// and get one, while hyphen (0x2D) and comma (0x2C) lie below it and do not. An empty message
// stays empty.
const TFullStopCase FullStopCases[] = {
    {"Empty", "", ""},
    {"Letter", "abc", "abc."},
    {"Digit", "abc1", "abc1."},
    {"FullStop", "abc.", "abc."},
    {"Comma", "abc,", "abc,"},
    {"Parenthesis", "abc)", "abc)"},
    {"Exclamation", "abc!", "abc!"},
    {"Space", "abc ", "abc "},
    {"Quote", "'abc'", "'abc'"},
    {"Hyphen", "abc-", "abc-"},
    {"Slash", "abc/", "abc/."},
    {"Colon", "abc:", "abc:."},
    {"NonAscii", "abc\u00e9", "abc\u00e9."},
};

INSTANTIATE_TEST_SUITE_P(Endings, FullStopTest, ::testing::ValuesIn(FullStopCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ErrorBox, ShowsTheMessageWithStopIconUnderTheProgramsName) {
    TBoxAnswerer Answerer;

    ShowErrorBox(QStringLiteral("Something failed"));

    ASSERT_EQ(Answerer.Seen().size(), 1u);
    const TBoxSeen& Box = Answerer.Seen().front();
    EXPECT_EQ(Box.Title, QStringLiteral("Brimfall"));
    EXPECT_EQ(Box.Text, QStringLiteral("Something failed."));
    EXPECT_EQ(Box.Icon, QMessageBox::Critical);
    EXPECT_EQ(Box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST(ErrorBox, ReportingExceptionsShowsWhatAHandlerThrowsAndGoesOn) {
    TBoxAnswerer Answerer;

    // The exception ends here: its what() becomes the box's text, with the full stop added.
    EXPECT_NO_THROW(ReportingExceptions([] { throw std::out_of_range("index 7 out of range"); }));

    ASSERT_EQ(Answerer.Seen().size(), 1u);
    EXPECT_EQ(Answerer.Seen().front().Text, QStringLiteral("index 7 out of range."));
}

TEST(ErrorBox, ReportingExceptionsShowsNothingWhenTheHandlerSucceeds) {
    TBoxAnswerer Answerer;
    int Calls = 0;

    ReportingExceptions([&] { ++Calls; });

    EXPECT_EQ(Calls, 1);
    EXPECT_TRUE(Answerer.Seen().empty());
}

} // namespace
