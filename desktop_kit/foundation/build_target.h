#pragma once
// The system and processor this build runs on, as the update feed and the usage statistics
// name them.
#include <string_view>

namespace desktop_kit::build_target {

#if defined(__linux__)
inline constexpr std::string_view os = "linux";
#else
#error "This build knows no name for this operating system."
#endif

#if defined(__x86_64__)
inline constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view arch = "aarch64";
#else
#error "This build knows no name for this processor."
#endif

}  // namespace desktop_kit::build_target
