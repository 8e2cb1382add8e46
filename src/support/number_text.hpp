#pragma once
// Text forms of real numbers. All three use the shortest decimal digits that read back as the
// same 64-bit value.

#include <string>

namespace tovalin::number_text {

// JSON reply form: whole values keep ".0" (5.0), values below 1e-5 or from 1e16 upward take an
// exponent (9e-6, 1e16). Non-finite values have no JSON form; the writer puts null instead.
std::string json_form(double value);

// Display form for messages, audit details and report cells: positional, never an exponent, no
// decimal point for whole values (5, 2.5, 0.0000001).
std::string display(double value);

// The display form with ".0" added to whole values, as reading errors quote a floating point.
std::string display_with_point(double value);

}  // namespace tovalin::number_text
