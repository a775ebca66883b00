#include "app/editor/ffmpeg_help.h"

#include "desktop_kit/browser.h"
#include "export/tools.h"

namespace quillora::ffmpeg_help {
using namespace ui;

namespace {

// The command in a code block with a copy button; "Copy" again when the clipboard refused.
Node CommandBlock() {
    auto copied = use_signal(false);
    const std::string command(install_command);
    return div(cls("mcp-snippet-wrap"), element("pre", cls("mcp-snippet"), command),
               button(cls("mcp-copy"), on_click([copied, command] { copied.set(copy_text(command)); }),
                      copied.read() ? "Copied \u2713" : "Copy"));
}

}  // namespace

Node FfmpegHelp() {
    return div(cls("ffmpeg-help"),
               p("Quillora needs ffmpeg to read and export videos, and couldn't download it. Install it yourself, "
                 "then try again:"),
               component(CommandBlock),
               p(cls("hint"), "Paste it in Terminal. It needs Homebrew (brew.sh)."),
               p(cls("hint"), "Or ",
                 // A link that leads nowhere in the window: the page opens in the browser.
                 element("a", attr("href", "#"), prevent_default("click"),
                         on_click([] { desktop_kit::browser::open(download_page); }), "download ffmpeg"),
                 " and put ffmpeg in ", code(quillora_export::tools::dir().string()), "."));
}

}  // namespace quillora::ffmpeg_help
