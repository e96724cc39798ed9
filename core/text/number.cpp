/*
 * Turns text into doubles and doubles back into plain decimal text, with no exponent on either
 * side. Reading strips the text down to digits and one point and leaves the conversion to
 * from_chars; the sign is kept apart and put on last. Writing goes through one shortest-form
 * conversion, which the blank-padded form only wraps. Rounding to 16 bits is a separate step that
 * answers an infinity, like a value out of range, with an empty optional.
 */
#include "core/text/number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace mirn {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double ReadNumber(std::string_view text) {
    // Gather sign, digits and point without the blanks, then convert once: no accumulator of
    // our own can overflow, and the conversion rounds correctly.
    std::string clean;
    bool negative = false;
    bool signSeen = false;
    bool pointSeen = false;
    bool digitSeen = false;
    bool intNonZero = false;  // a non-zero digit before the point: too large, never too small
    for (char c : text) {
        if (IsBlank(c)) continue;
        // A sign counts only before the first digit or point, so "1-2" stops at the minus and
        // reads 1.
        if ((c == '+' || c == '-') && !signSeen && !digitSeen && !pointSeen) {
            signSeen = true;
            negative = c == '-';
        } else if (IsDigit(c)) {
            digitSeen = true;
            if (!pointSeen && c != '0') intNonZero = true;
            clean += c;
        } else if (c == '.' && !pointSeen) {
            pointSeen = true;
            clean += c;
        } else {
            break;
        }
    }
    if (!digitSeen) return 0.0;
    if (clean.front() == '.') clean.insert(clean.begin(), '0');
    if (clean.back() == '.') clean.pop_back();

    double value = 0.0;
    auto r = std::from_chars(clean.data(), clean.data() + clean.size(), value,
                             std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range)
        value = intNonZero ? std::numeric_limits<double>::infinity() : 0.0;
    else if (r.ec != std::errc())
        value = 0.0;
    if (value == 0.0) return 0.0;  // no "-0"
    return negative ? -value : value;
}

std::optional<int16_t> RoundToInt16(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    if (value < -32768.5 || value > 32767.5) return std::nullopt;
    double floor = std::floor(value);
    double diff = value - floor;
    double r = floor;
    if (diff > 0.5) {
        r = floor + 1;
    } else if (diff == 0.5) {
        // 2.5 has the even floor 2 and stays there; 3.5 goes to 4 and -2.5, with floor -3, to -2.
        r = std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1;
    }
    // 32767.5 passes the first check but rounds to the even 32768 and is rejected here, while
    // -32768.5 rounds to -32768 and is kept.
    if (r < -32768 || r > 32767) return std::nullopt;
    return static_cast<int16_t>(r);
}

std::string PlainDecimal(double value) {
    // Catches -0.0 too, which to_chars would write as "-0".
    if (!std::isfinite(value) || value == 0.0) return "0";
    // The largest double has 309 digits before the point; the smallest needs about 770 after.
    char buf[1100];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc()) return "0";
    return std::string(buf, r.ptr);
}

std::string NumberForm(double value) {
    if (!std::isfinite(value)) return "";
    std::string digits = PlainDecimal(value);
    return (digits.front() == '-' ? "" : " ") + digits + " ";
}

std::string NumberForm(const std::optional<double>& value) {
    return value ? NumberForm(*value) : std::string();
}

}  // namespace mirn
