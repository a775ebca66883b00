#pragma once
// Where the person clicked to stop a recording: the clicks that asked for the stop are none of
// the take's, and the person's own clicks before them are.

namespace quillora_capture {

enum class StopClick {
    WindowButton,  // the window's own Stop: that one click
    TrayMenu,      // the tray icon's menu: the click on the icon, then the one on its Stop
};

}  // namespace quillora_capture
