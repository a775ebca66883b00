#pragma once
#include <string_view>

namespace desktop_kit::utf8 {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool valid(std::string_view bytes);

}  // namespace desktop_kit::utf8
