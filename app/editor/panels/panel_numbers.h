#pragma once
// How the side panels write their sliders' values beside the labels.
#include <string>

namespace quillora::editor::panels {

// A number with a fixed count of decimals, as printf's "%.*f" writes it.
std::string fixed(double v, int decimals);

// "5.00 s": seconds with two decimals.
std::string seconds_text(double seconds);
// "1.8×": a zoom factor with one decimal.
std::string factor_text(float scale);
// "50%": a fraction times 100 in single precision, no decimals.
std::string percent_text(float fraction);

}  // namespace quillora::editor::panels
