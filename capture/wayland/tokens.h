#pragma once
// The desktop's restore tokens for this run: the last of each kind of source, and each monitor's,
// since a monitor's token always shares that monitor and an area lies on one.
#include <cstdint>
#include <optional>
#include <string>

#include "capture/options.h"
#include "capture/wayland/portal_linux.h"

namespace quillora_capture::wayland {

// Whether the middle of `area` lies on `monitor`.
bool holds(const Area& monitor, const Area& area);
// The monitor a stream shares, in the desktop's points; none when the desktop didn't say.
std::optional<Area> monitor_of(const portal::Stream& stream);
// The token for a source of `source_type`, or for the monitor holding `area` when given.
std::optional<std::string> token_for(uint32_t source_type, const std::optional<Area>& area);
void keep_token(uint32_t source_type, const portal::Session& session);
// A token that failed is asked with no more.
void drop_token(const std::string& token);

}  // namespace quillora_capture::wayland
