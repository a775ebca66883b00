#pragma once
// Number and message texts shared by the sound graphs and the jobs on a recording.
#include <string>
#include <string_view>

namespace quillora_export::sound {

// The number with exactly `decimals` decimals ("0.250000" for 0.25 and 6).
std::string fixed(double value, int decimals);

// Seconds as whole milliseconds, halves away from zero ("1235" for 1.2345).
std::string milliseconds(double seconds);

// A child's error output for a message: bytes that are not UTF-8 replaced, white space trimmed.
std::string error_text(std::string_view output);

}  // namespace quillora_export::sound
