#pragma once
// The seconds left before an assistant's recording starts, beside the record button (then
// "Cancel"), so the person sees it coming and has the time to call it off.
#include "ui/ui.h"

namespace quillora::views {

struct CountdownProps {
    ui::Instant ends;
    bool operator==(const CountdownProps&) const = default;
};

// "Recording in {}" with the whole seconds left, rounded up, counting down on the runtime's clock.
ui::Node Countdown(const CountdownProps& props);

}  // namespace quillora::views
