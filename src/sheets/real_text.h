// The fixed-point text of a 64-bit real, as the element sheets show their
// angles, motions and frequency.
//
// A value is first taken to 18 significant decimal digits: its exact decimal
// value rounded half to even at the 18th digit. The fixed form then rounds
// those digits once more, half away from zero, to the requested number of
// decimals, judged by the first dropped digit alone. Positions beyond the
// 18th significant digit always show 0, so 12345678901.123456789 with 8
// decimals shows as 12345678901.12345700.
//
// Examples with 8 decimals: 0 gives "0.00000000", -0.0 gives "-0.00000000",
// -0.000000004 gives "-0.00000000" (the sign of a value stays even when it
// rounds to zero), 0.001953125 gives "0.00195313".
//
// Magnitudes of 10^36 and more use a 26-character scientific form instead,
// whatever the decimals: a space or "-", the 18 digits as d.ddddddddddddddddd,
// "E", the sign of the exponent and four exponent digits, as in
// " 1.00000000000000004E+0036". Infinities give "INF" and "-INF", a NaN of
// either sign gives "NAN".
#pragma once

#include <string>

namespace orbcull::sheets {

// The text of `value` with `decimals` digits after the point (none and no
// point for 0), given spaces on the left up to `width` characters; a longer
// text is returned whole. `decimals` is 0 to 18 (a value outside that range
// is taken as the nearer bound); a negative `width` adds no spaces.
std::string RealText(double value, int width, int decimals);
// The same text appended to `out`.
void AppendRealText(std::string& out, double value, int width, int decimals);

}  // namespace orbcull::sheets
