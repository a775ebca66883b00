#include "desktop_kit/services/browser.h"

#include <string>
#include <system_error>
#include <thread>

#include "base/process.h"
#include "base/text.h"
#include "desktop_kit/foundation/utf8.h"

namespace desktop_kit::browser {

namespace {
bool starts_with_ascii_lower(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}
}  // namespace

bool is_web_url(std::string_view text) {
    std::string_view t = base::text::trim(text);
    if (t.empty() || !utf8::valid(t)) return false;
    if (!starts_with_ascii_lower(t, "https://") && !starts_with_ascii_lower(t, "http://")) return false;
    for (size_t at = 0; at < t.size();) {
        char32_t c = base::text::next(t, at);
        // NUL would cut the address short on its way to the opener.
        if (c == 0 || base::text::is_white(c) || std::u32string_view(U"\"'`|^<>").find(c) != std::u32string_view::npos)
            return false;
    }
    return true;
}

base::Result<void> open_address(std::string_view text) {
    if (!is_web_url(text)) return base::fail("\"" + std::string(text) + "\" isn't a web address.");
    std::string address(base::text::trim(text));
    // Without it the thread below would fail unseen: the person is told what to install, as
    // for opening a file.
    if (!base::process::find_program("xdg-open"))
        return base::fail("No program to open " + address + " is installed: install xdg-utils.");
    try {
        std::thread([address] {
            // Our standard input and output may be the tool server's protocol channel: the
            // opener gets neither.
            (void)base::process::run(base::process::Command{
                .argv = {"xdg-open", address},
                .input = base::process::In::Null,
                .output = base::process::Out::Null,
                .error = base::process::Out::Inherit,
            });
        }).detach();
    } catch (const std::system_error& e) {
        return base::fail("Couldn't open " + address + ": " + e.what());  // no thread, nothing handed over
    }
    return {};
}

bool open(std::string_view text) { return open_address(text).has_value(); }

}  // namespace desktop_kit::browser
