// Doubles of a dialect 1 NUMERIC(p,s) brought to the exact scaled integer.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "catalogue/dialect_numeric.h"

namespace orvik {
namespace {

// Short aliases keep each table row on one line.
constexpr auto Exact = TScaledOutcome::tsoExact;
constexpr auto Rounded = TScaledOutcome::tsoRounded;
constexpr auto Range = TScaledOutcome::tsoOutOfRange;
constexpr auto NaN = TScaledOutcome::tsoNotANumber;

// Expected is the value scaled by 10^Scale as an integer, and it is 0 whenever Outcome is out of
// range or not a number.
struct ScaleCase {
    const char* Name;
    double Value;
    int Precision;
    int Scale;
    TScaledOutcome Outcome;
    std::int64_t Expected;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// For example, 9999999999999.996 at NUMERIC(15,2) rounds to 1000000000000000 units, which has 16
// digits, one more than the precision allows, so it is out of range and not clamped. By contrast,
// 9999999999999.995 is stored just below the half and gives the largest value with 15 nines.
const ScaleCase kScaleCases[] = {
    // the binary form's error only
    {"0.1 (0.1000000000000000055...)", 0.1, 15, 2, Exact, 10},
    {"0.29 (0.28999999999999998...)", 0.29, 15, 2, Exact, 29},
    {"negative", -1234.56, 15, 2, Exact, -123456},
    {"zero", 0.0, 15, 2, Exact, 0},
    {"negative zero", -0.0, 15, 2, Exact, 0},
    {"an exact binary fraction", 0.5, 15, 2, Exact, 50},
    {"scale 0", 42.0, 15, 0, Exact, 42},
    {"scale 4", 1.2345, 18, 4, Exact, 12345},
    {"largest of NUMERIC(15,2)", 9999999999999.99, 15, 2, Exact, 999999999999999},
    {"2^53 at scale 0", 9007199254740992.0, 18, 0, Exact, 9007199254740992},
    {"NUMERIC(4,2)", 99.99, 4, 2, Exact, 9999},
    // digits beyond the scale dropped: never more than half a unit
    {"1.23456", 1.23456, 15, 2, Rounded, 123},
    {"-1.23456", -1.23456, 15, 2, Rounded, -123},
    {"just below half a unit", 0.004999, 15, 2, Rounded, 0},
    {"0.005 (0.005000000000000000104...)", 0.005, 15, 2, Rounded, 1},
    {"1.005 (1.00499999999999989...)", 1.005, 15, 2, Rounded, 100},
    {"2.675 (2.67499999999999982...)", 2.675, 15, 2, Rounded, 267},
    {"-2.675", -2.675, 15, 2, Rounded, -267},
    {"tiny", 1e-300, 15, 2, Rounded, 0},
    {"smallest subnormal", std::numeric_limits<double>::denorm_min(), 18, 18, Rounded, 0},
    {"last place of a large value", 9999999999999.995, 15, 2, Rounded, 999999999999999},
    // exactly half a unit: away from zero
    {"0.125 at scale 2", 0.125, 15, 2, Rounded, 13},
    {"-0.125 at scale 2", -0.125, 15, 2, Rounded, -13},
    {"2.5 at scale 0", 2.5, 15, 0, Rounded, 3},
    {"-2.5 at scale 0", -2.5, 15, 0, Rounded, -3},
    {"0.375 at scale 2", 0.375, 15, 2, Rounded, 38},
    // too many digits for the precision
    {"10^13 at NUMERIC(15,2)", 1e13, 15, 2, Range, 0},
    {"rounds up to 10^13", 9999999999999.996, 15, 2, Range, 0},
    {"12345678901234.56", 12345678901234.56, 15, 2, Range, 0},
    {"negative too large", -1e13, 15, 2, Range, 0},
    {"100 at NUMERIC(4,2)", 100.0, 4, 2, Range, 0},
    {"99.995 at NUMERIC(4,2) (99.99500000000000455)", 99.995, 4, 2, Range, 0},
    {"10^18", 1e18, 18, 0, Range, 0},
    {"1e300", 1e300, 15, 2, Range, 0},
    {"largest double", std::numeric_limits<double>::max(), 18, 0, Range, 0},
    // not numbers
    {"NaN", std::numeric_limits<double>::quiet_NaN(), 15, 2, NaN, 0},
    {"infinity", kInf, 15, 2, NaN, 0},
    {"minus infinity", -kInf, 15, 2, NaN, 0},
};

// Accepted() must be true for exactly the exact and rounded outcomes, so the Value of any other
// outcome is never meant to be used.
TEST(ScaleToDeclared, Table) {
    for (const auto& c : kScaleCases) {
        const TScaledValue result = ScaleToDeclared(c.Value, c.Precision, c.Scale);
        EXPECT_EQ(result.Outcome, c.Outcome) << c.Name;
        EXPECT_EQ(result.Value, c.Expected) << c.Name;
        EXPECT_EQ(result.Accepted(), c.Outcome == Exact || c.Outcome == Rounded) << c.Name;
    }
}

// Every decimal of the declared scale that a double holds to its nearest
// comes back unchanged and exact, however close to a half its binary form
// lies.
TEST(ScaleToDeclared, DecimalsOfTheScaleComeBackExact) {
    // A fixed seed draws the same 20000 cases on every run, so a failure repeats with the same
    // text.
    std::uint64_t seed = 0x9E3779B97F4A7C15u;
    auto next = [&] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        // The shift drops the low bits of the state before the value is used.
        return seed >> 11;
    };
    for (int i = 0; i < 20000; ++i) {
        // Scales 0 to 6.
        const int scale = static_cast<int>(next() % 7);
        // Below 10^15, so at most 15 digits, within the declared precision of 18. The sign is
        // drawn separately.
        const std::int64_t scaled = static_cast<std::int64_t>(next() % 1000000000000000u) * (next() % 2 ? 1 : -1);
        char text[40];
        // Builds text such as "-123456e-2"; strtod then gives the double nearest to -1234.56,
        // which must come back as exactly -123456.
        std::snprintf(text, sizeof text, "%llde-%d", static_cast<long long>(scaled), scale);
        const double value = std::strtod(text, nullptr);
        const TScaledValue result = ScaleToDeclared(value, 18, scale);
        ASSERT_EQ(result.Outcome, Exact) << text;
        ASSERT_EQ(result.Value, scaled) << text;
    }
}

TEST(ScaleToDeclared, DeclarationsThatCannotBe) {
    // These are precision 0, precision above 18, a negative precision, a negative scale, and a
    // scale above the precision. Each must throw before any value is looked at.
    const int bad[][2] = {{0, 0}, {19, 2}, {-1, 0}, {15, -2}, {4, 5}};
    for (const auto& b : bad) EXPECT_THROW(ScaleToDeclared(1.0, b[0], b[1]), std::invalid_argument) << b[0] << "," << b[1];
    // The edges that are allowed: a scale equal to a precision of 18, and the smallest precision
    // with scale 0.
    EXPECT_NO_THROW(ScaleToDeclared(1.0, 18, 18));
    EXPECT_NO_THROW(ScaleToDeclared(1.0, 1, 0));
}

}  // namespace
}  // namespace orvik
