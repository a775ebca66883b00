/*
 * Draws the dialog that walks a person through connecting Claude Desktop, Claude Code and Codex to
 * this application's MCP server. The window looks up the application's id and name, builds an
 * `mcp::Connect` from the id and spreads its texts over numbered steps. Each text to be copied
 * sits in its own `Snippet`, whose button runs the script from `copy_script` in the page. The
 * button for the config file works through a blocking job instead, and its failure comes back
 * through a signal that the first step displays.
 */
#include "desktop_kit/ui/connect.h"

#include <nlohmann/json.hpp>

#include "desktop_kit/foundation/app.h"
#include "desktop_kit/mcp/mcp_connect.h"
#include "desktop_kit/ui/escape.h"
#include "ui/hooks.h"
#include "ui/html.h"
#include "ui/script.h"
#include "ui/task.h"

namespace desktop_kit::ui::connect {

using ::ui::cls;
using ::ui::Node;

namespace {

constexpr const char* BROWSER_ADDRESS = "claude.ai";

Node hint(auto&&... parts) { return ::ui::p(cls("kit-connect-hint"), std::forward<decltype(parts)>(parts)...); }

// The trailing parts are forwarded to the `div` as they come, so a step can mix hints, snippets
// and empty nodes.
Node step(const char* number, const char* heading, auto&&... parts) {
    return ::ui::div(cls("kit-connect-step"),
                     ::ui::h3(::ui::span(cls("kit-connect-num"), number), heading),
                     std::forward<decltype(parts)>(parts)...);
}

// Goes through `component` so that each snippet has its own `copied` signal; calling `Snippet`
// directly would run its hook as one of the window's.
Node snippet(const std::string& text) { return ::ui::component(Snippet, SnippetProps{text}); }

}  // namespace

std::string copy_script(const std::string& text) {
    // The JSON dump supplies the quotes and escapes: `say "hi"` becomes `"say \"hi\""`, and a line
    // break becomes `\n`, so the text cannot end the literal early. With `replace`, invalid UTF-8
    // turns into U+FFFD; the default handler would throw.
    const std::string literal = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The `return` inside the first `try` ends the script once the clipboard has taken the text. A
    // rejected write, or a page without `navigator.clipboard`, lands in the empty `catch` and goes
    // on to the text area, which `finally` removes even if the copy command throws.
    return "(async () => {\n"
           "  const text = " + literal + ";\n"
           "  try { await navigator.clipboard.writeText(text); return; } catch (e) {}\n"
           "  const area = document.createElement('textarea');\n"
           "  area.value = text;\n"
           "  area.setAttribute('readonly', '');\n"
           "  area.style.cssText = 'position:fixed;top:0;left:0;width:1px;height:1px;opacity:0';\n"
           "  document.body.appendChild(area);\n"
           "  area.select();\n"
           "  try { document.execCommand('copy'); } finally { area.remove(); }\n"
           "})();";
}

Node Snippet(const SnippetProps& props) {
    auto copied = ::ui::use_signal(false);
    return ::ui::div(cls("kit-connect-snippet"), ::ui::pre(props.text),
                     ::ui::button(cls("kit-connect-copy"),
                                  ::ui::on_click([copied, text = props.text] {
                                      ::ui::eval(copy_script(text));
                                      copied.set(true);
                                  }),
                                  copied.read() ? "Copied \u2713" : "Copy"));
}

Node ConnectWindow(const ConnectWindowProps& props) {
    auto error = ::ui::use_signal<std::optional<std::string>>(std::nullopt);
    // Captures a copy of the callback, since `props` is only a reference belonging to this render.
    escape::use_escape([on_close = props.on_close] { on_close(); });
    // The record may be null; id and name are then empty strings and the window is still drawn.
    const app::App* record = app::app();
    const std::string id = record ? std::string(record->id) : std::string();
    const std::string name = record ? std::string(record->name) : std::string();
    const mcp::Connect connect = mcp::Connect::create(id);

    auto open_config = [error] {
        ::ui::spawn([error]() -> ::ui::Task {
            auto job = [] { return mcp::open_desktop_config(); };
            auto done = co_await ::ui::blocking(job);
            // A successful retry also clears the message left by an earlier failure.
            if (done) error.set(std::nullopt);
            else error.set(done.error().text);
        });
    };

    // A click inside the window would bubble up to the backdrop, whose handler closes the dialog;
    // the window's own handler stops it there. Without that, pressing "Copy" would also close
    // everything. The snippet rules are added here once, because `Snippet` does not bring them
    // along.
    return ::ui::fragment_of(
        ::ui::style(stylesheet()), ::ui::style(snippet_stylesheet()),
        ::ui::div(
            cls("kit-connect-backdrop"), ::ui::on_click(props.on_close),
            ::ui::div(
                cls("kit-connect-window"), ::ui::attr("role", "dialog"), ::ui::attr("aria-modal", "true"),
                ::ui::on_click([](::ui::Event& e) { e.stop_propagation(); }),
                ::ui::div(cls("kit-connect-head"), ::ui::h2("Use " + name + " from Claude or Codex"),
                          ::ui::button(cls("kit-connect-close"), ::ui::title("Close"),
                                       ::ui::on_click(props.on_close), "\u00d7")),
                ::ui::div(
                    cls("kit-connect-body"), ::ui::p(props.intro), props.children,
                    step("1", "Claude Desktop \u2013 Chat",
                         hint("Open Claude\u2019s config file, paste this in and save, then quit Claude completely and "
                              "open it again. " + name + " then shows under Connectors. If the file already has an ",
                              ::ui::code("mcpServers"), " section, add just the ", ::ui::code(id), " entry to it."),
                         snippet(connect.snippet),
                         hint("The file: " + connect.config_path + " ",
                              ::ui::button(cls("kit-connect-copy"), ::ui::on_click(open_config), "Open config file")),
                         error.read() ? hint(*error.read()) : Node{}),
                    step("2", "Claude Code \u2013 terminal and the desktop app\u2019s Code tab",
                         hint("Run this once in a terminal. It connects the claude command and the Code tab, not the "
                              "Chat side above. If it says the server already exists, it is already connected there."),
                         snippet(connect.claude_command)),
                    step("3", "Codex", hint("Run this once in a terminal:"), snippet(connect.codex_command)),
                    step("4", "Try it", hint("Ask: " + props.try_it)),
                    ::ui::p(cls("kit-connect-hint kit-connect-note"),
                            (props.note ? *props.note + " " : std::string()) + "Claude in the browser (" +
                                BROWSER_ADDRESS +
                                ") can\u2019t use this: it only connects to servers on the internet, and " + name +
                                " runs on your computer. Any other app that speaks MCP can, with the same command: ",
                            ::ui::code(connect.exe + " mcp"))))));
}

}  // namespace desktop_kit::ui::connect
