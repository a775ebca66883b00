/*
 * Draws the help for a manual ffmpeg install: a terminal command, a link to the download page and
 * the folder where a hand-placed ffmpeg belongs.
 */
#include "app/editor/exporting/ffmpeg_help.h"

#include "app/mcp/dialog/snippet.h"
#include "desktop_kit/services/browser.h"
#include "export/ffmpeg/tools.h"

namespace quillora::ffmpeg_help {
using namespace ui;

// The folder is asked from tools::dir() at each drawing, so the text can't drift from the value
// that function gives.
Node FfmpegHelp() {
    return div(cls("ffmpeg-help"),
               p("Quillora needs ffmpeg to read and export videos, and couldn't download it. Install it yourself, "
                 "then try again:"),
               component(mcp::dialog::Snippet, mcp::dialog::SnippetProps{std::string(install_command)}),
               p(cls("hint"), "Paste it in a terminal."),
               p(cls("hint"), "Or ",
                 // A link that leads nowhere in the window: the page opens in the browser.
                 element("a", attr("href", "#"), prevent_default("click"),
                         on_click([] { desktop_kit::browser::open(download_page); }), "download ffmpeg"),
                 " and put ffmpeg in ", code(quillora_export::tools::dir().string()), "."));
}

}  // namespace quillora::ffmpeg_help
