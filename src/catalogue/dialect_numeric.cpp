/*
 * Converts a dialect 1 double into the exact scaled integer of its declared NUMERIC without going
 * through decimal text. The magnitude is split into a 53-bit integer mantissa and a binary
 * exponent, multiplied by 10^scale in 128-bit arithmetic, and shifted back with halves rounded up;
 * the sign is restored at the end. A short text round trip in ReadsBack only tells an exact
 * outcome from a rounded one.
 */
#include "catalogue/dialect_numeric.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace orvik {

namespace {

using Wide = unsigned __int128;

// The result is exact for exponents 0 to 19, since 10^19 is below 2^64; callers pass at most 18.
constexpr std::uint64_t Power10(int AExponent) {
    std::uint64_t result = 1;
    for (int i = 0; i < AExponent; ++i) result *= 10;
    return result;
}

// True when AScaled * 10^-AScale, read as a decimal, is ADouble again.
bool ReadsBack(std::uint64_t AScaled, int AScale, double ADouble) {
    char text[40];
    // Example: 123 at scale 2 is written as "123e-2", which parses to the double nearest 1.23.
    const int length = std::snprintf(text, sizeof text, "%llue-%d", static_cast<unsigned long long>(AScaled), AScale);
    double back = 0;
    const auto read = std::from_chars(text, text + length, back);
    return read.ec == std::errc() && back == ADouble;
}

}  // namespace

TScaledValue ScaleToDeclared(double ADouble, int APrecision, int AScale) {
    if (APrecision < 1 || APrecision > 18 || AScale < 0 || AScale > APrecision)
        throw std::invalid_argument("NUMERIC(" + std::to_string(APrecision) + "," + std::to_string(AScale) +
                                    ") is not a declared type");
    TScaledValue result;
    if (!std::isfinite(ADouble)) return result;

    // Below 10^18 whatever the declaration: this also keeps the arithmetic
    // below inside 128 bits.
    const double magnitude = std::fabs(ADouble);
    if (magnitude >= 1e18) {
        result.Outcome = TScaledOutcome::tsoOutOfRange;
        return result;
    }

    // magnitude = mantissa * 2^exponent exactly, with a 53-bit mantissa.
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);
    // Scaling the fraction, which lies in [0.5, 1), by 2^53 gives an integer below 2^53 with no
    // loss of bits.
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;

    // scaled = mantissa * 10^scale * 2^exponent, below 2^113 before the shift.
    const Wide scaled = static_cast<Wide>(mantissa) * Power10(AScale);
    Wide rounded = 0;
    bool whole = true;
    if (exponent >= 0) {
        // The exponent is non-negative only when the magnitude is at least 2^53. Below 10^18 it is
        // at most 6, so the shift stays inside 128 bits.
        rounded = scaled << exponent;
    } else if (-exponent >= 128) {
        whole = scaled == 0;  // far below half a unit
    } else {
        const int shift = -exponent;
        const Wide rest = scaled & ((static_cast<Wide>(1) << shift) - 1);
        const Wide half = static_cast<Wide>(1) << (shift - 1);
        // Worked example: 0.1 at scale 2 has mantissa 7205759403792794 and exponent -56. Then
        // scaled is 720575940379279400, and the rest after the 56-bit shift is 40, far below half.
        // So rounded is 10 and whole is false.
        rounded = (scaled >> shift) + (rest >= half ? 1 : 0);
        whole = rest == 0;
    }

    if (rounded > Power10(APrecision) - 1) {
        result.Outcome = TScaledOutcome::tsoOutOfRange;
        return result;
    }
    const auto value = static_cast<std::uint64_t>(rounded);
    // For 0.1, "10e-2" reads back as 0.1, giving tsoExact. For 1.23456 at scale 2, "123e-2" reads
    // back as 1.23, which differs from the input, giving tsoRounded.
    result.Outcome = whole || ReadsBack(value, AScale, magnitude) ? TScaledOutcome::tsoExact : TScaledOutcome::tsoRounded;
    result.Value = std::signbit(ADouble) ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return result;
}

}  // namespace orvik
