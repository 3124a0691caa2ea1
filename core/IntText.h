#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Parses an integer text: optional leading spaces, an optional '+' or '-', then either decimal
/// digits within the signed 32-bit range, or one to eight hexadecimal digits after "$", "x", "X",
/// "0x" or "0X", read as a 32-bit two's-complement pattern ("$FFFFFFFF" is -1). Nothing may
/// follow the digits. Throws ConvertError "'<text>' is not a valid integer value" otherwise.
std::int32_t StrToInt(std::string_view Text);

/// Like StrToInt, but reports failure by returning false instead of throwing.
bool TryStrToInt(std::string_view Text, std::int32_t& Value);

/// Parses a run seed as people type it on a command line: one or more decimal digits and nothing
/// else (no sign, space or base prefix), leading zeros allowed and still decimal ("010" is ten),
/// up to 18446744073709551615 exactly. Returns false, leaving Value alone, for anything else.
bool TryParseSeed(std::string_view Text, std::uint64_t& Value);

/// The decimal text of Value.
std::string IntToStr(std::int32_t Value);
