/*
 * Takes the messages the player page sends and applies them to the screen's signals and the
 * document. One task awaits values from the page's channel, parses each with read_msg and passes
 * it to handle_msg, which picks a branch by the message's type. Key presses go on to key, which
 * calls an action, undo or redo, or delete_selection. Messages are handled one at a time in the
 * order they arrive, so each sees the state the one before it left.
 */
#include "app/editor/preview/preview_messages.h"

#include <cstdio>

#include "app/editor/model/item_edits.h"
#include "core/clips.h"
#include "ui/hooks.h"
#include "ui/script.h"
#include "ui/task.h"

namespace quillora::editor {

namespace {

template <class T>
void erase_at(std::vector<T>& list, size_t i) {
    // The index is tested when the edit runs: with three items, index 3 erases nothing.
    if (i < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
}

// The hidden area, else the zoom, else the song piece, else the clip flipped. A selection that
// no longer names an item (the clip split since it was chosen) counts as none.
void delete_selection(const PreviewState& s) {
    const Selection& sel = s.selection;
    const ValidSelection valid =
        valid_selection(s.doc.project.peek(), sel.zoom.peek(), sel.clip.peek(), sel.music.peek(), sel.mask.peek());
    if (auto i = valid.mask) {
        // Cleared along with the erase, because the index would then name the next item: once item
        // 1 of three is gone, the old item 2 answers to 1.
        sel.mask.set(std::nullopt);
        s.doc.change([i](Project& p) { erase_at(p.masks, *i); });
    } else if (auto z = valid.zoom) {
        sel.zoom.set(std::nullopt);
        s.doc.change([z](Project& p) { erase_at(p.zooms, *z); });
    } else if (auto m = valid.music) {
        sel.music.set(std::nullopt);
        s.doc.change([m](Project& p) { erase_at(p.music, *m); });
    } else if (auto c = valid.clip) {
        // The clip stays selected, unlike the other kinds, so a second press on the same span
        // flips it back.
        s.doc.change([c](Project& p) {
            if (quillora_core::clips::is_removed(p.removed, c->first, c->second)) {
                quillora_core::clips::restore(p.removed, c->first, c->second);
            } else {
                quillora_core::clips::remove(p.removed, c->first, c->second);
            }
        });
    }
}

void key(const msg::Key& k, const PreviewState& s) {
    const std::string& key = k.key;
    // With cmd held nothing below is reached, so cmd+S doesn't split. Redo takes either case of
    // the letter, as shift may or may not change it.
    if (k.cmd) {
        if (key == "z" && !k.shift) s.doc.undo();
        else if ((key == "z" || key == "Z") && k.shift) s.doc.redo();
        return;
    }
    // Shift blocks only the letters; the brackets, Delete and Escape work with or without it.
    if (!k.shift) {
        if (key == "z") return s.actions.zoom();
        if (key == "s") return s.actions.split();
        if (key == "h") return s.actions.hide();
        if (key == "m") return s.actions.toggle_music();
    }
    if (key == "[") return s.actions.trim(true);
    if (key == "]") return s.actions.trim(false);
    if (key == "Delete" || key == "Backspace") return delete_selection(s);
    if (key == "Escape") {
        s.selection.zoom.set(std::nullopt);
        s.selection.clip.set(std::nullopt);
        s.selection.music.set(std::nullopt);
        s.selection.mask.set(std::nullopt);
    }
}

}  // namespace

void handle_msg(const Msg& message, const PreviewState& s) {
    if (auto* tick = std::get_if<msg::Tick>(&message)) {
        // Both tests compare with the previous time, so they must come before the playhead is set.
        // A tick from 4.0 to 4.1 while playing passes both; one that stays at 4.0 passes neither.
        if (tick->t != s.playhead.peek()) actions::clear_no_room(s.doc);
        // A clock seen moving while playing: whatever held it before has let go.
        if (tick->playing && tick->t != s.playhead.peek()) s.stalled.set(Stall::None);
        s.playhead.set(tick->t);
        s.playing.set(tick->playing);
    } else if (std::holds_alternative<msg::Stalled>(message)) {
        s.stalled.set(Stall::Held);
    } else if (std::holds_alternative<msg::Unread>(message)) {
        s.stalled.set(Stall::Unread);
    } else if (auto* pick = std::get_if<msg::Pick>(&message)) {
        s.selection.zoom.set(std::nullopt);
        s.selection.clip.set(std::nullopt);
        s.selection.music.set(std::nullopt);
        s.selection.mask.set(pick->index);
    } else if (auto* mask = std::get_if<msg::Mask>(&message)) {
        const msg::Mask m = *mask;
        s.doc.change([m](Project& p) {
            // An index past the end, as when the area was deleted before this message came, moves
            // nothing.
            if (m.index < p.masks.size()) p.masks[m.index].set_rect(m.x, m.y, m.w, m.h);
        });
    } else if (auto* k = std::get_if<msg::Key>(&message)) {
        key(*k, s);
    }
}

void use_preview_messages(const PreviewState& state) {
    ui::use_task([state]() -> ui::Task {
        // The evaluation never ends on its own: its channel is the player's way back.
        ui::Eval channel = ui::eval_channel("window.tw.send = function (message) { send(message); };");
        for (;;) {
            auto value = co_await channel.next();
            if (!value) co_return;
            auto message = read_msg(*value);
            if (!message) {
                std::fprintf(stderr, "editor: the preview sent a message that can't be read: %s\n", value->dump().c_str());
                co_return;
            }
            handle_msg(*message, state);
        }
    });
}

}  // namespace quillora::editor
