#pragma once
// Numbers as the tools write them: seconds and fractions rounded to two decimals, and numbers
// inside refusal texts in their shortest decimal form.
#include <string>

namespace quillora::mcp::figures {

// ×100, rounded half away from zero, ÷100, in double precision. A single-precision value is
// widened first by the call, so 0.06f gives 0.06.
double round2(double value);

// The shortest decimal text that reads back as the value, without exponent or a trailing
// ".0": 2, 12.5, -3, 0.1.
std::string shortest(double value);

}  // namespace quillora::mcp::figures
