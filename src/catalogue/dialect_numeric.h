// Values of a NUMERIC or DECIMAL that SQL dialect 1 keeps as DOUBLE
// PRECISION (precision above 9: RDB$FIELD_TYPE 27 with RDB$FIELD_SCALE -s)
// brought to the declared type of a dialect 3 target, where they are exact.
//
// Dialect 1 does not round on store: NUMERIC(15,2) holds 1.23456 as given,
// and 0.10 as the nearest double, 0.1000000000000000055511151231257827.
#pragma once

#include <cstdint>

namespace orvik {

enum class TScaledOutcome : std::uint8_t {
    tsoExact,       // the double is the nearest one to the scaled result:
                    // only the error of the binary form is dropped (0.1 -> 10)
    tsoRounded,     // digits beyond the scale are dropped (1.23456 -> 123)
    tsoOutOfRange,  // the rounded result has more digits than the precision
    tsoNotANumber,  // NaN or an infinity
};

struct TScaledValue {
    TScaledOutcome Outcome = TScaledOutcome::tsoNotANumber;
    std::int64_t Value = 0;  // the scaled integer (value * 10^scale); 0 when refused

    bool Accepted() const { return Outcome == TScaledOutcome::tsoExact || Outcome == TScaledOutcome::tsoRounded; }
};

// The exact scaled integer of ADouble for NUMERIC(APrecision, AScale):
// ADouble * 10^AScale, computed on the double's exact binary value, rounded
// to the nearest integer and halves away from zero.
//
// The result is never more than half a unit of the last place away from the
// double, so rounding alone refuses nothing. A double that lies exactly half
// way (0.125 at scale 2, exactly representable) goes away from zero (13) and
// is reported tsoRounded. A double that only looks like a half in decimal
// is decided by its true value: 2.675 is stored as 2.67499999999999982236...
// and gives 267 (Firebird's own CAST of that double to NUMERIC(15,2) gives
// 2.68, which is more than half a unit away from what the source holds).
//
// Refused: NaN and infinities, and a rounded result of more than APrecision
// digits (NUMERIC(15,2) takes |result| <= 999999999999999, so the value
// must be below 10^13 and 9999999999999.996 is refused as it rounds up).
//
// APrecision is 1 to 18, AScale 0 to APrecision (the declared scale, the
// opposite of RDB$FIELD_SCALE); std::invalid_argument otherwise.
TScaledValue ScaleToDeclared(double ADouble, int APrecision, int AScale);

}  // namespace orvik
