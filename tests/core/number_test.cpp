// The number reader, the number form and the 16-bit rounding.
#include "core/state/record.h"
#include "core/text/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace mirn {
namespace {

// Checks text-to-number reading, number-to-text writing and rounding to 16 bits by running tables
// of inputs against exact expected results. Doubles are compared with plain equality, not a
// tolerance, so a result one bit off fails. The writing tests end with a round trip that feeds
// written text back through the reader.
struct ReadCase {
    const char* name;
    std::string text;
    double want;
};

TEST(ReadNumber, Table) {
    const ReadCase cases[] = {
        {"plain integer", "4000", 4000},
        {"number form", " 4000 ", 4000},
        {"negative number form", "-120 ", -120},
        {"explicit plus", "+5", 5},
        {"minus zero is zero", "-0", 0},
        {"leading point", ".5", 0.5},
        {"trailing point", "3.", 3},
        {"fraction", "2.50", 2.5},
        {"leading zeros", "007", 7},
        {"blanks inside digits", "1 2 3", 123},
        {"blank between sign and digits", "- 4 . 5", -4.5},
        {"tab is a blank", "\t12\t3", 123},
        {"no exponent", "1e9999", 1},
        {"stops at letters", " 12abc", 12},
        {"stops at a comma", "1,000", 1},
        {"second point stops", "1.2.3", 1.2},
        {"second sign stops", "--5", 0},
        {"sign after digits stops", "5-3", 5},
        {"empty", "", 0},
        {"blanks only", "   ", 0},
        {"point only", ".", 0},
        {"sign only", "-", 0},
        {"letters", "abc", 0},
        {"hex is not read", "&H10", 0},
        {"full-width digits are not digits", "１２", 0},
        {"tiny fraction underflows to zero", "0." + std::string(400, '0') + "1", 0},
        {"long fraction rounds correctly", "0.1000000000000000000000000001", 0.1},
    };
    for (const auto& c : cases) {
        double got = ReadNumber(c.text);
        EXPECT_EQ(got, c.want) << c.name;
        // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign bit is tested separately. Inputs such
        // as "-0", "-" and "--5" meet a minus sign but must still give positive zero.
        EXPECT_FALSE(std::signbit(got) && got == 0) << c.name << ": negative zero";
    }
}

TEST(ReadNumber, HugeDigitStringsGiveInfinityNotGarbage) {
    // 400 nines lie far above the largest finite double, about 1.8e308, so the result must become
    // infinity and keep the sign.
    std::string digits(400, '9');
    EXPECT_EQ(ReadNumber(digits), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ReadNumber("-" + digits), -std::numeric_limits<double>::infinity());
    // Still within range: 309 digits starting with 1.
    EXPECT_TRUE(std::isfinite(ReadNumber("1" + std::string(307, '0'))));
    // A long run of leading zeros is still a small number.
    EXPECT_EQ(ReadNumber(std::string(100000, '0') + "42"), 42);
}

TEST(RoundToInt16, HalfToEvenAndRange) {
    struct Case {
        double in;
        std::optional<int16_t> want;
    };
    // The range applies after rounding, and ties go to the even neighbour. 32767.5 rounds to
    // 32768, which does not fit, while -32768.5 rounds to -32768, which does.
    const Case cases[] = {
        {3.5, 4},      {2.5, 2},          {-2.5, -2},        {-3.5, -4},
        {0.5, 0},      {1.5, 2},          {2.4999, 2},       {2.5001, 3},
        {-0.4, 0},     {32767, 32767},    {32767.4, 32767},  {32767.5, std::nullopt},
        {-32768, -32768}, {-32768.5, -32768}, {-32768.6, std::nullopt},
        {40000, std::nullopt},            {-40000, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundToInt16(c.in), c.want) << c.in;
}

TEST(NumberForm, Table) {
    struct Case {
        Measure in;
        const char* want;
    };
    // A negative number starts with its minus sign, any other with a blank, and both end in a
    // blank. An absent, infinite or NaN value gives empty text, not a word or a zero.
    const Case cases[] = {
        {4000.0, " 4000 "},
        {-120.0, "-120 "},
        {0.0, " 0 "},
        {-0.0, " 0 "},
        {2.5, " 2.5 "},
        {-0.25, "-0.25 "},
        {1e20, " 100000000000000000000 "},
        {std::nullopt, ""},
        {std::numeric_limits<double>::infinity(), ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberForm(c.in), c.want);
}

TEST(PlainDecimal, Table) {
    struct Case {
        double in;
        const char* want;
    };
    // 1e21 and 1e-7 must be written out in full because the reader stops at an "e": it takes
    // "1e9999" as 1, so an exponent would break the round trip below.
    const Case cases[] = {
        {7, "7"}, {-3, "-3"}, {2.5, "2.5"}, {0, "0"}, {-0.0, "0"}, {0.1, "0.1"},
        {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"},
    };
    for (const auto& c : cases) EXPECT_EQ(PlainDecimal(c.in), c.want) << c.in;
    // What the reader reads back is the number that was written.
    for (double v : {0.1, 1.0 / 3, 123456.789, -98765.4321, 1e300, 5e-324})
        EXPECT_EQ(ReadNumber(PlainDecimal(v)), v) << v;
}

}  // namespace
}  // namespace mirn
