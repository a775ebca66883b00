#pragma once
// What a recording asked for over the remote control gets when the request leaves it open.
namespace quillora::remote {

inline constexpr int default_countdown_secs = 3;
inline constexpr int default_max_duration_secs = 600;

}  // namespace quillora::remote
