#pragma once
// The recording controls of the root view: start, a request (from the menu bar or an assistant)
// and the start/stop toggle. Stand-ins until recording exists: the toggle only records whether
// each call came from a click.
#include <vector>

#include "app/window/views/window_state.h"
#include "capture/recorder.h"
#include "ui/ui.h"

namespace quillora::views::controls {

struct Controls {
    ui::Callback<void()> start;
    ui::Callback<void()> request;
    ui::Callback<void(bool clicked)> toggle;
};

// Made once by the root view.
Controls use_controls(const quillora_capture::Recorder& recorder, const WindowState& state);

// Every toggle's clicked flag, in order, for this process.
std::vector<bool>& toggles();

}  // namespace quillora::views::controls
