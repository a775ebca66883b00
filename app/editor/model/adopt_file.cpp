/*
 * Copies a chosen file into the take folder under a generated name, either directly or on a worker
 * with a busy flag around it. Errors come back as results, and a separate helper makes file name
 * bytes displayable.
 */
#include "app/editor/model/adopt_file.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "base/text.h"
#include "desktop_kit/foundation/utf8.h"
#include "ui/task.h"

namespace quillora::editor {

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t from = at;
        const char32_t c = base::text::next(bytes, at);
        // The decoder's U+FFFD can mean bad bytes or a genuine U+FFFD in the text, so the consumed
        // slice is checked; valid slices are copied unchanged.
        if (c == U'\uFFFD' && !desktop_kit::utf8::valid(bytes.substr(from, at - from))) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(from, at - from));
        }
    }
    return out;
}

base::Result<std::string> adopt_file(const std::filesystem::path& folder, const std::filesystem::path& file,
                                     std::string_view prefix) {
    std::string ext = file.extension().string();
    // Drops the leading dot. A name ending in a bare dot leaves nothing, and so gets "bin".
    if (!ext.empty()) ext.erase(0, 1);
    if (ext.empty() || !desktop_kit::utf8::valid(ext)) {
        ext = "bin";
    } else {
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 counts as 0, which keeps a minus sign out of the name.
    const long long ms = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    std::string name = std::string(prefix) + "-" + std::to_string(ms) + "." + ext;

    std::error_code ec;
    std::filesystem::copy_file(file, folder / name, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return base::fail(ec.message());
    return name;
}

void adopt_file_in_background(const std::filesystem::path& folder, const std::filesystem::path& file,
                              std::string prefix, ui::Signal<bool> busy,
                              std::function<void(base::Result<std::string>)> done) {
    busy.set(true);
    ui::spawn([=]() -> ui::Task {
        auto job = [folder, file, prefix] { return adopt_file(folder, file, prefix); };
        auto adopted = co_await ui::blocking(job);
        // Cleared before `done` runs, on failure too, so the callback already sees the copy as
        // finished.
        busy.set(false);
        done(std::move(adopted));
    });
}

}  // namespace quillora::editor
