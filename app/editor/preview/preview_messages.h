#pragma once
// The preview player's messages turned into the screen's state and edits: the playhead, playing
// given up, a hidden area picked or dragged, and the editor's keyboard shortcuts.
#include "app/editor/model/actions.h"
#include "app/editor/model/doc.h"
#include "app/editor/model/selection.h"
#include "app/editor/preview/msg.h"
#include "ui/signal.h"

namespace quillora::editor {

// Why playing was given up, if it was.
enum class Stall {
    None,
    Held,    // the video's clock never moved, even without sound
    Unread,  // the video waited for data that never came
};

// What the messages act on, all owned by the editor screen.
struct PreviewState {
    ui::Signal<double> playhead;  // seconds of recording time
    ui::Signal<bool> playing;
    ui::Signal<Stall> stalled;
    Selection selection;
    Doc doc;
    actions::Actions actions;
};

void handle_msg(const Msg& message, const PreviewState& state);

// Hook: after the player script, connects `window.tw.send` to one channel and takes its
// messages for the life of the screen; a value that isn't a message ends it.
void use_preview_messages(const PreviewState& state);

}  // namespace quillora::editor
