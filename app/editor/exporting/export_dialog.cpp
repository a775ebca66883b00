/*
 * Asks for the name of an export in up to two steps drawn by one component. The typed text and the
 * confirming flag are its whole state: the flag picks the name box or the replace box, and the
 * text outlives the switch between them. Both boxes end in the same confirm, which cleans the text
 * again, turns to the replace box if the name is taken, and otherwise hands the name to the
 * caller.
 */
#include "app/editor/exporting/export_dialog.h"

#include <optional>
#include <system_error>

#include "export/job/naming.h"

namespace quillora::editor::exporting {
namespace fs = std::filesystem;
using namespace ui;
using quillora_export::Format;

namespace {

Node key_hint(const char* label, const char* key) { return fragment_of(text(label), text(" "), kbd(key)); }

Node head(const char* heading, Callback<void()> close) {
    return div(cls("modal-head"), h2(heading),
               button(cls("modal-close"), title("Close"), on_click([close] { close(); }), "\u00D7"));
}

}  // namespace

bool name_taken(const fs::path& take, const std::string& cleaned, Format format) {
    // The status of a missing path sets ec instead of throwing, so an unset ec means that
    // something is there, a folder as much as a file.
    std::error_code ec;
    (void)fs::status(quillora_export::export_path(take, cleaned, format), ec);
    return !ec;
}

Node ExportDialog(const ExportDialogProps& props) {
    auto typed = use_signal(props.proposed);
    auto confirming = use_signal(false);

    // Empty when the text gives no usable name; the Export button is then disabled, and Enter does
    // nothing because confirm makes the same test.
    const std::optional<std::string> cleaned = quillora_export::clean_export_name(typed.read(), props.format);
    const std::string extension(quillora_export::extension(props.format));
    const bool taken = cleaned && name_taken(props.take, *cleaned, props.format);

    // Reads the text at the moment of the key or click, so a confirmation never acts on a name
    // other than the one shown.
    auto confirm = [typed, confirming, props] {
        auto name = quillora_export::clean_export_name(typed.peek(), props.format);
        if (!name) return;
        // Looks at the disk again instead of using taken, which is as old as the last drawing.
        // With a taken name the first call only sets the flag; the second, from the replace box,
        // finds it set and goes through.
        if (!confirming.peek() && name_taken(props.take, *name, props.format)) return confirming.set(true);
        props.on_confirm(*name);
    };
    // Only the flag changes, so the name box returns with the text as it was typed.
    auto back = [confirming] { confirming.set(false); };
    auto close = props.on_close;

    if (confirming.read()) {
        // Keyed apart from the name step, so the box is new and takes the focus when shown.
        return div(key("replace"), cls("modal-backdrop"), on_click(back),
                   div(cls("modal"), attr("role", "dialog"), attr("aria-modal", "true"), tabindex("-1"), on_mounted([](Mounted m) { m.focus(); }),
                       on_click([](Event& e) { e.stop_propagation(); }),
                       on_keydown([=](Event& e) {
                           // Keeps Enter and Escape from also acting on whatever lies outside the
                           // box.
                           e.stop_propagation();
                           if (e.key == "Enter") confirm();
                           else if (e.key == "Escape") back();
                       }),
                       head("Replace the existing video?", Callback<void()>(back)),
                       div(cls("modal-body"), p(cls("delete-name"), cleaned ? *cleaned + "." + extension : ""),
                           p(cls("hint"),
                             "A video with this name is already next to the take's folder. Replacing it can't be undone."),
                           div(cls("modal-actions"), button(on_click(back), key_hint("Rename", "Esc")),
                               button(cls("danger"), on_click(confirm), key_hint("Replace", "Enter"))))));
    }

    // A click on the backdrop leaves the dialog, while the box stops its own clicks, so pressing
    // inside it doesn't close it.
    return div(key("name"), cls("modal-backdrop"), on_click([close] { close(); }),
               div(cls("modal"), attr("role", "dialog"), attr("aria-modal", "true"),
                   on_click([](Event& e) { e.stop_propagation(); }),
                   // Keys of the whole box stop here; Escape leaves wherever the focus is in it
                   // (the field answers its own keys first).
                   on_keydown([close](Event& e) {
                       e.stop_propagation();
                       if (e.key == "Escape") close();
                   }),
                   head("Export as", close),
                   div(cls("modal-body"),
                       div(cls("export-name"),
                           input(type("text"), attr("spellcheck", "false"), value(typed.read()),
                                 on_mounted([](Mounted m) { m.focus(); }),
                                 on_input([typed](Event& e) { typed.set(e.value); }),
                                 on_keydown([=](Event& e) {
                                     // Without this Escape would go on to the box's handler and
                                     // call close a second time.
                                     e.stop_propagation();
                                     if (e.key == "Enter") confirm();
                                     else if (e.key == "Escape") close();
                                 })),
                           span("." + extension)),
                       taken ? p(cls("error"), "A video with this name is already there. Export asks before replacing it.")
                             : p(cls("hint"), "Saved next to the take's folder."),
                       div(cls("modal-actions"), button(on_click([close] { close(); }), key_hint("Cancel", "Esc")),
                           button(cls("primary"), disabled(!cleaned), on_click(confirm),
                                  key_hint("Export", "Enter"))))));
}

}  // namespace quillora::editor::exporting
