/*
 * Fixes which texts count as integers and what they convert to, with tables of accepted and
 * refused inputs. The throwing StrToInt and the TryStrToInt that returns a flag run over the same
 * tables, so their rules have to stay in agreement. TryParseSeed is stricter, taking bare decimal
 * digits alone, but reaches the full unsigned 64-bit range. IntToStr is checked by its text and by
 * a round trip through StrToInt.
 */
#include "IntText.h"
#include "Errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

TEST(StrToInt, AcceptsDecimalAndHexadecimalForms) {
    struct Case {
        const char* Text;
        std::int32_t Value;
    };
    // Leading spaces and one sign may precede the digits. Hexadecimal digits are read as a 32-bit
    // pattern: $FFFFFFFF is -1, and the minus of -$FFFFFFFF turns that into 1.
    const Case Cases[] = {
        {"0", 0},
        {"7", 7},
        {" 7", 7},
        {"   42", 42},
        {"+5", 5},
        {"-5", -5},
        {"-0", 0},
        {"007", 7},
        {"$10", 16},
        {"x1F", 31},
        {"X1f", 31},
        {"0x10", 16},
        {"0X10", 16},
        {"+$10", 16},
        {"-$10", -16},
        {" -0x10", -16},
        {"$00000010", 16},
        {"$7FFFFFFF", Int32Max},
        {"$FFFFFFFF", -1},
        {"$80000000", Int32Min},
        // The negation of the pattern wraps in 32 bits too.
        {"-$80000000", Int32Min},
        {"-$FFFFFFFF", 1},
        {"2147483647", Int32Max},
        {"-2147483648", Int32Min},
        {"00000000000000000002147483647", Int32Max},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string("'") + C.Text + "'");
        EXPECT_EQ(StrToInt(C.Text), C.Value);
        // 12345 is the value of no row, so a call that reports success without storing its result
        // is noticed.
        std::int32_t Value = 12345;
        EXPECT_TRUE(TryStrToInt(C.Text, Value));
        EXPECT_EQ(Value, C.Value);
    }
}

TEST(StrToInt, RefusesEverythingElseNamingTheText) {
    // Some refusals are easy to miss: a space may lead but not trail, a tab is not skipped, and
    // $000000001 fails for its nine digits although its value is 1, while decimal numbers may have
    // any of the leading zeros accepted above.
    const char* const Texts[] = {
        "",           " ",          "+",          "-",           "$",
        "0x",         "x",          "1 ",         " 1 ",         "1.5",
        "4.",         ".5",         "2147483648", "-2147483649", "99999999999999999999",
        "$123456789", "$000000001", "+-5",        "- 5",         "--5",
        "abc",        "1e3",        "$G",         "0x-1",        "$-1",
        "$ 1",        "\t7",        "0$10",       "12a",
    };
    for (const char* Text : Texts) {
        SCOPED_TRACE(std::string("'") + Text + "'");
        try {
            StrToInt(Text);
            // Reached only when StrToInt returns normally. An exception of another type passes the
            // handler and fails the test through googletest.
            ADD_FAILURE() << "no ConvertError";
        } catch (const ConvertError& E) {
            EXPECT_EQ(std::string(E.what()),
                      std::string("'") + Text + "' is not a valid integer value");
        }
        std::int32_t Value = 0;
        // Only the flag is checked; what Value holds after a refusal is left open here.
        EXPECT_FALSE(TryStrToInt(Text, Value));
    }
}

TEST(TryParseSeed, TakesDecimalDigitsAloneUpToTheLargestExactly) {
    constexpr std::uint64_t Most = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* Text;
        bool Taken;
        std::uint64_t Value;
    };
    // The rows past the limit overflow at different steps. For ...616 the prefix
    // 1844674407370955161 times ten still fits and adding the 6 does not; for ...620 the
    // multiplication by ten is already too large.
    const Case Cases[] = {
        {"0", true, 0},
        {"7", true, 7},
        {"007", true, 7},
        {"010", true, 10}, // leading zeros: still decimal, not octal
        {"20260101", true, 20260101},
        // Beyond what a double holds exactly: every digit counts.
        {"9007199254740993", true, 9007199254740993u},
        {"18446744073709551614", true, Most - 1},
        {"18446744073709551615", true, Most},
        {"018446744073709551615", true, Most},
        {"18446744073709551616", false, 0},
        {"18446744073709551620", false, 0},
        {"99999999999999999999", false, 0},
        {"184467440737095516150", false, 0},
        {"", false, 0},
        {"+5", false, 0},
        {"-1", false, 0},
        {"-0", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"5 6", false, 0},
        {"\t5", false, 0},
        {"0x1F", false, 0},
        {"$1F", false, 0},
        {"1e3", false, 0},
        {"1.0", false, 0},
        {"1,000", false, 0},
        {"\xd9\xa3", false, 0}, // an Arabic-Indic digit three
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string("'") + C.Text + "'");
        std::uint64_t Value = 12345;
        EXPECT_EQ(TryParseSeed(C.Text, Value), C.Taken);
        // A refusal must leave the caller's variable as it was, hence the 12345 set before the
        // call.
        EXPECT_EQ(Value, C.Taken ? C.Value : 12345u);
    }
}

TEST(IntToStr, WritesPlainDecimal) {
    struct Case {
        std::int32_t Value;
        const char* Text;
    };
    const Case Cases[] = {
        {0, "0"},
        {7, "7"},
        {-5, "-5"},
        {10000, "10000"},
        {Int32Max, "2147483647"},
        {Int32Min, "-2147483648"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(IntToStr(C.Value), C.Text);
        // The round trip includes Int32Min, whose magnitude 2147483648 does not fit in 32 signed
        // bits, so neither direction may rely on negating it there.
        EXPECT_EQ(StrToInt(IntToStr(C.Value)), C.Value);
    }
}

} // namespace
