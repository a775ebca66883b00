#include "app/shell/preview_cache.h"
#include "app/window/views/delete_dialog.h"

#include <string>

#include "app/window/views/takes_list.h"
#include "export/job/naming.h"

namespace quillora::views {

using namespace ui;

namespace {

// The folder's name as text, bytes that are not UTF-8 as U+FFFD.
std::string shown_name(const std::filesystem::path& path) {
    auto name = path.filename();
    if (name.empty()) name = path.parent_path().filename();  // "take/" names "take"
    if (name == "." || name == "..") return "";
    std::string bytes = name.string();
    std::string text;
    size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool whole = length > 0 && i + length <= bytes.size();
        uint32_t code = 0;
        if (whole) {
            code = length == 1 ? c : c & (0x7F >> length);
            for (size_t k = 1; k < length; ++k) {
                auto next = static_cast<unsigned char>(bytes[i + k]);
                if ((next & 0xC0) != 0x80) {
                    whole = false;
                    break;
                }
                code = code << 6 | (next & 0x3F);
            }
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (whole && (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)) whole = false;
        if (!whole) {
            text += "\uFFFD";
            ++i;
            continue;
        }
        text.append(bytes, i, length);
        i += length;
    }
    return text;
}

}  // namespace

Node DeleteDialog(const DeleteDialogProps& props) {
    // The exports are found by listing the library folder, off the UI thread.
    auto exported = use_signal(false);
    use_task([exported, path = props.path]() -> Task {
        auto job = [path] { return !quillora_export::exports_of(path).empty(); };
        auto found = co_await blocking(job);
        if (found && *found) exported.set(true);
    });
    auto close = props.on_close;
    auto confirm = [on_confirm = props.on_confirm, path = props.path] { on_confirm(path); };
    std::string hint = "The recording and its edits go to the system Trash, so you can still restore them from there.";
    if (exported.read()) hint += " The videos you exported are not touched.";
    return div(
        cls("modal-backdrop"), on_click([=] { close(); }),
        div(cls("modal"), attr("role", "dialog"), attr("aria-modal", "true"), tabindex("0"), on_mounted([](Mounted m) {
                m.focus();
                // Scripts of the page listen on the document too (the editor's keys): a key
                // answered here goes no further there either.
                eval("{ const n = document.querySelector('.modal-backdrop .delete-name');"
                     " const m = n && n.closest('.modal');"
                     " if (m) m.addEventListener('keydown', (e) => e.stopPropagation()); }");
            }),
            on_click([](Event& e) {
                e.stop_propagation();
            }),
            on_keydown([=](Event& e) {
                e.stop_propagation();
                // A key held on the trash button opened this dialog; its repeats must not answer it.
                if (e.repeat) return;
                if (e.key == "Enter") confirm();
                else if (e.key == "Escape") close();
            }),
            div(cls("modal-head"), h2("Move to the Trash?"),
                button(cls("modal-close"), title("Close"), on_click([=] { close(); }), "\u00D7")),
            div(cls("modal-body"), p(cls("delete-name"), shown_name(props.path)), p(cls("hint"), hint),
                div(cls("modal-actions"), button(on_click([=] { close(); }), "Cancel", kbd("Esc")),
                    button(cls("danger"), on_click(confirm), "Move to Trash", kbd("Enter"))))));
}

void delete_take(const WindowState& state, Signal<std::optional<Folder>> to_delete,
                 const std::function<base::Result<void>(const std::filesystem::path&)>& trash, const Folder& folder) {
    to_delete.set(std::nullopt);
    // The dialog may have been open when a recording into this folder or its compaction began:
    // its files are still being written.
    bool idle = std::holds_alternative<status::Idle>(state.status.peek());
    if (!idle && state.recording_dir.peek() == folder) {
        state.notice.set("Could not move the take to the Trash: it is being recorded.");
        return;
    }
    if (state.compacting.peek().contains(folder)) {
        state.notice.set("Could not move the take to the Trash: its recording is being compacted.");
        return;
    }
    auto moved = trash(folder);
    if (!moved) {
        state.notice.set("Could not move the take to the Trash: " + moved.error().text);
        return;
    }
    // Its preview's copy goes with it; one taken back out of the Trash is made again.
    if (auto cache = preview_cache::folder()) preview_cache::forget(*cache, folder);
    // The row goes at once; the list read again afterwards brings what else changed meanwhile.
    takes_list::without(state, folder);
    if (state.selected.peek() == folder) state.selected.set(std::nullopt);
    takes_list::select_newest_if_none(state);
    takes_list::reread(state, [state] { takes_list::select_newest_if_none(state); });
}

}  // namespace quillora::views
