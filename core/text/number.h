// The number form of the settings file and hit records, and the one number reader that the
// settings loader and the settings dialog share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirn {

// " 4000 ", "-120 ", " 2.5 "; an empty measure writes "", and so does a value that is not
// finite (no window measure is).
std::string NumberForm(double value);
std::string NumberForm(const std::optional<double>& value);

// The number at the start of `text`: blanks anywhere are ignored, an optional sign, digits, an
// optional decimal part; reading stops at the first character that cannot continue it. No number
// gives 0. There is no exponent: "1e9999" reads 1. Digits beyond the range of a double give
// plus or minus infinity, which callers treat as a number they cannot store.
double ReadNumber(std::string_view text);

// Rounds half to even; empty when the result lies outside -32768..32767 or is not finite.
std::optional<int16_t> RoundToInt16(double value);

// Plain decimal text of a number read back: 7, -3, 2.5 (no exponent, no trailing zeros).
// The shortest text that reads back as the same double; "0" for a value that is not finite.
std::string PlainDecimal(double value);

}  // namespace mirn
