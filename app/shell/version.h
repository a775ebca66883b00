#pragma once
#include <string_view>

namespace quillora {

inline constexpr std::string_view app_version = "0.1.64";

}  // namespace quillora
