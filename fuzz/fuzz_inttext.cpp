// Integer text parsing on arbitrary bytes: it never crashes, it accepts exactly the texts of the
// integer grammar (checked against a small reader written here from the rules alone), and a value
// it reads comes back unchanged through its decimal text.

#include "Errors.h"
#include "IntText.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* What, std::string_view Text) {
    std::fprintf(stderr, "fuzz_inttext: %s for the %zu bytes '", What, Text.size());
    std::fwrite(Text.data(), 1, Text.size(), stderr);
    std::fprintf(stderr, "'\n");
    std::abort();
}

bool AllOf(std::string_view Digits, bool Hex) {
    for (char C : Digits) {
        const bool Decimal = C >= '0' && C <= '9';
        const bool Letter = (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
        if (!Decimal && !(Hex && Letter))
            return false;
    }
    return true;
}

/// The rules, read independently of the program's parser: leading spaces, an optional sign, then
/// decimal digits within the signed 32-bit range, or one to eight hexadecimal digits after "$",
/// "x", "X", "0x" or "0X" taken as a 32-bit two's-complement pattern; nothing after the digits.
bool ReferenceRead(std::string_view Text, std::int32_t& Value) {
    const std::size_t Start = Text.find_first_not_of(' ');
    if (Start == std::string_view::npos)
        return false;
    Text.remove_prefix(Start);
    bool Negative = false;
    if (Text.front() == '+' || Text.front() == '-') {
        Negative = Text.front() == '-';
        Text.remove_prefix(1);
    }
    std::size_t Prefix = 0;
    if (Text.starts_with("0x") || Text.starts_with("0X"))
        Prefix = 2;
    else if (Text.starts_with("$") || Text.starts_with("x") || Text.starts_with("X"))
        Prefix = 1;
    const std::string_view Digits = Text.substr(Prefix);
    if (Digits.empty() || !AllOf(Digits, Prefix > 0))
        return false;
    if (Prefix > 0) {
        if (Digits.size() > 8)
            return false;
        std::uint32_t Pattern = 0;
        std::from_chars(Digits.data(), Digits.data() + Digits.size(), Pattern, 16);
        const std::uint32_t Signed = Negative ? ~Pattern + 1u : Pattern;
        Value = static_cast<std::int32_t>(Signed);
        return true;
    }
    // Leading zeros count for nothing; more than ten significant digits is out of range anyway.
    const std::string_view Significant =
        Digits.substr(std::min(Digits.find_first_not_of('0'), Digits.size()));
    if (Significant.size() > 10)
        return false;
    std::uint64_t Magnitude = 0;
    std::from_chars(Significant.data(), Significant.data() + Significant.size(), Magnitude, 10);
    if (Magnitude > (Negative ? 2147483648ull : 2147483647ull))
        return false;
    Value = static_cast<std::int32_t>(Negative ? -static_cast<std::int64_t>(Magnitude)
                                               : static_cast<std::int64_t>(Magnitude));
    return true;
}

void CheckRoundTrip(std::int32_t Value) {
    const std::string Text = IntToStr(Value);
    std::int32_t Back = 0;
    if (!TryStrToInt(Text, Back) || Back != Value)
        Fail("the decimal text does not read back", Text);
    // The canonical form: a minus only for a negative value, no leading zero except for 0.
    const std::string_view Digits = std::string_view(Text).substr(Value < 0 ? 1 : 0);
    if (Digits.empty() || !AllOf(Digits, false) || (Digits.size() > 1 && Digits.front() == '0') ||
        (Value < 0) != Text.starts_with('-'))
        Fail("the decimal text is not canonical", Text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);

    std::int32_t Value = 0;
    const bool Read = TryStrToInt(Text, Value);
    std::int32_t Expected = 0;
    const bool ExpectedRead = ReferenceRead(Text, Expected);
    if (Read != ExpectedRead)
        Fail(Read ? "accepted a text outside the grammar" : "refused a text of the grammar", Text);
    if (Read && Value != Expected)
        Fail("read a value other than the grammar's", Text);

    try {
        const std::int32_t Thrown = StrToInt(Text);
        if (!Read || Thrown != Value)
            Fail("StrToInt and TryStrToInt disagree", Text);
    } catch (const ConvertError& E) {
        if (Read)
            Fail("StrToInt threw for a text TryStrToInt reads", Text);
        // what() ends at the first NUL of a text that holds one, and so does this comparison.
        const std::string Message = "'" + std::string(Text) + "' is not a valid integer value";
        if (std::strcmp(E.what(), Message.c_str()) != 0)
            Fail("the error message does not name the text", Text);
    }

    if (Read)
        CheckRoundTrip(Value);
    // Any four bytes are also a value to write and read back.
    if (Size >= 4) {
        std::uint32_t Bits = 0;
        for (int I = 0; I < 4; ++I)
            Bits = Bits << 8 | Data[I];
        CheckRoundTrip(static_cast<std::int32_t>(Bits));
    }
    return 0;
}
