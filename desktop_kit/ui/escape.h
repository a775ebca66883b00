#pragma once
// Escape while a component is on screen: a key listener in the page under a global name of
// the caller's own, registered at its first render and removed when it goes away.
#include <atomic>
#include <cstdint>
#include <functional>

namespace desktop_kit::ui::escape {

// The next caller's number; its global name is "_kitEscape" followed by it.
inline std::atomic<uint64_t> NEXT{0};

// A hook: `on_escape` is called once per Escape press while the caller lives. The callback
// of the latest render is the one called.
void use_escape(std::function<void()> on_escape);

}  // namespace desktop_kit::ui::escape
