/*
 * Turns typed integer text into numbers and back. TryStrToInt strips the leading spaces and the
 * sign, then lets the prefix choose between the hexadecimal and the decimal reader; StrToInt wraps
 * it and turns a refusal into a ConvertError. Seeds go through a separate, stricter reader. The
 * readers write their result only after the last character has been accepted, so a refused text
 * leaves the caller's variable untouched.
 */
#include "IntText.h"

#include "Errors.h"

#include <cstddef>
#include <limits>

namespace {

int HexDigit(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

bool ParseHex(std::string_view Digits, bool Negative, std::int32_t& Value) {
    // Eight digits fill the 32 bits exactly, so the shift below never pushes out a set bit.
    // Leading zeros count too: "$000000001" is refused.
    if (Digits.empty() || Digits.size() > 8)
        return false;
    std::uint32_t Pattern = 0;
    for (char C : Digits) {
        const int D = HexDigit(C);
        if (D < 0)
            return false;
        Pattern = Pattern << 4 | static_cast<std::uint32_t>(D);
    }
    // Negation and the reading as signed both wrap in 32 bits, as the pattern says.
    if (Negative)
        Pattern = 0u - Pattern;
    // "-$1" gives 0 - 1 = 0xFFFFFFFF, which reads as -1.
    Value = static_cast<std::int32_t>(Pattern);
    return true;
}

bool ParseDecimal(std::string_view Digits, bool Negative, std::int32_t& Value) {
    if (Digits.empty())
        return false;
    // The magnitude may reach 2^31 for a negative value; stop as soon as it exceeds that.
    const std::int64_t Limit =
        Negative ? std::int64_t{1} << 31 : std::numeric_limits<std::int32_t>::max();
    std::int64_t Magnitude = 0;
    for (char C : Digits) {
        if (C < '0' || C > '9')
            return false;
        // Magnitude is at most 2^31 before each multiplication, so 64 bits cannot overflow however
        // long the text is.
        Magnitude = Magnitude * 10 + (C - '0');
        if (Magnitude > Limit)
            return false;
    }
    // Negated while still 64 bits wide, because 2147483648 has no positive 32-bit form.
    Value = static_cast<std::int32_t>(Negative ? -Magnitude : Magnitude);
    return true;
}

} // namespace

bool TryStrToInt(std::string_view Text, std::int32_t& Value) {
    std::size_t I = 0;
    while (I < Text.size() && Text[I] == ' ')
        ++I;
    bool Negative = false;
    if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) {
        Negative = Text[I] == '-';
        ++I;
    }
    const std::string_view Rest = Text.substr(I);
    if (Rest.starts_with("0x") || Rest.starts_with("0X"))
        return ParseHex(Rest.substr(2), Negative, Value);
    if (Rest.starts_with('$') || Rest.starts_with('x') || Rest.starts_with('X'))
        return ParseHex(Rest.substr(1), Negative, Value);
    return ParseDecimal(Rest, Negative, Value);
}

std::int32_t StrToInt(std::string_view Text) {
    std::int32_t Value = 0;
    if (!TryStrToInt(Text, Value))
        throw ConvertError("'" + std::string(Text) + "' is not a valid integer value");
    return Value;
}

bool TryParseSeed(std::string_view Text, std::uint64_t& Value) {
    if (Text.empty())
        return false;
    constexpr std::uint64_t Most = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t Parsed = 0;
    for (char C : Text) {
        if (C < '0' || C > '9')
            return false;
        // For a last digit of 5 the bound is 1844674407370955161, which just admits the maximum;
        // for 6 it drops to 1844674407370955160 and the same prefix is refused.
        const auto Digit = static_cast<std::uint64_t>(C - '0');
        // Parsed * 10 + Digit > Most, asked without overflowing.
        if (Parsed > (Most - Digit) / 10)
            return false;
        Parsed = Parsed * 10 + Digit;
    }
    Value = Parsed;
    return true;
}

std::string IntToStr(std::int32_t Value) {
    return std::to_string(Value);
}
