/*
 * Decides whether an item answers a typed search by joining its searchable texts into one
 * lower-cased string and looking up each word of the query in it.
 */
#include <string>

#include "base/text.h"
#include "desktop_kit/library/item.h"

namespace desktop_kit::library {
namespace {

// The last component as the person sees it: trailing separators and "." ignored, none for
// ".." or the root.
std::optional<std::string> file_name(const std::filesystem::path& path) {
    // The loop repeats because cutting "/." can bare another separator: "/a/song.mp3/./" loses
    // "/", then "/.", and yields "song.mp3".
    std::string s = path.native();
    for (;;) {
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        if (s.size() > 2 && s.ends_with("/.")) s.resize(s.size() - 2);
        else break;
    }
    const std::string name = std::filesystem::path(s).filename().native();
    if (name.empty() || name == ".." || name == "." || name == "/") return std::nullopt;
    return lossy(name);
}

}  // namespace

bool Item::matches(std::string_view query) const {
    // Query words hold no white space, so the blanks between fields keep a word from matching
    // across two of them.
    std::string text = title;
    text += ' ';
    for (size_t i = 0; i < tags.size(); ++i) text += (i ? " " : "") + tags[i];
    text += ' ';
    text += label(kind);
    text += ' ';
    text += label(status);
    text += ' ';
    text += network.value_or("");
    text += ' ';
    bool first = true;
    for (const File& f : files)
        if (auto name = file_name(f.path)) {
            if (!first) text += ' ';
            text += *name;
            first = false;
        }
    const std::string haystack = base::text::lower(text);
    const std::string wanted = base::text::lower(query);
    // All words must occur, in any order; a blank query has none and matches.
    for (std::string_view word : base::text::split_white(wanted))
        if (haystack.find(word) == std::string::npos) return false;
    return true;
}

}  // namespace desktop_kit::library
