#include "desktop_kit/library/pick.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>
#include <utility>

#include "base/text.h"
#include "desktop_kit/foundation/utf8.h"
#include "desktop_kit/library/merge.h"

namespace desktop_kit::library::pick {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 24> stop_words{
    "the", "and", "for", "you", "are", "was", "how", "les", "des", "une", "est", "qui",
    "que", "sur", "par", "pas", "with", "your", "this", "that", "from", "pour", "avec", "dans"};

struct Reason {
    std::string_view label;
    int32_t points;
};
constexpr std::string_view same_recording = "Same recording";
constexpr std::string_view matches_post = "Matches this post";
constexpr std::string_view not_used = "Not used yet";
constexpr std::string_view made_today = "Made today";
constexpr std::string_view this_week = "This week";
constexpr std::string_view ready = "Ready";
constexpr std::string_view other_app = "From another app";

struct Identity {
    dev_t dev;
    ino_t ino;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// The identities of many files (none for a null path or an unreadable file), read on a few
// threads when there are enough of them to be worth it.
std::vector<std::optional<Identity>> identities(const std::vector<const fs::path*>& paths) {
    std::vector<std::optional<Identity>> out(paths.size());
    auto read = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (paths[i]) out[i] = identity(*paths[i]);
    };
    constexpr size_t per_thread = 1024;
    const size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8,
                                             paths.size() / per_thread + 1});
    const size_t share = (paths.size() + threads - 1) / threads;
    {
        std::vector<std::jthread> helpers;
        for (size_t t = 1; t < threads; ++t)
            helpers.emplace_back(read, std::min(paths.size(), t * share), std::min(paths.size(), (t + 1) * share));
        read(0, std::min(paths.size(), share));
    }
    return out;
}

// A path known by its file identity, so that only a file of the same device and inode needs
// the full (canonicalising) same-file test.
struct Known {
    fs::path path;
    std::optional<Identity> id;
};

// Whether a file (with its identity, none when it can't be read) is the same file as a known path.
bool same_as(const fs::path& file, const std::optional<Identity>& file_id, const Known& known) {
    if (file_id && known.id) return *file_id == *known.id && same_file(file, known.path);
    // Without both identities only the same spelling can match.
    return same_path(file, known.path);
}

// The file name, extension and stem as std::filesystem::path reads them, without building paths:
// this runs for every file of the library on every render.
std::string_view file_name(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Where the extension's dot is in a file name; npos for none ("." and "..", a leading dot only).
size_t extension_dot(std::string_view name) {
    if (name == "." || name == "..") return std::string_view::npos;
    const size_t dot = name.rfind('.');
    return dot == 0 ? std::string_view::npos : dot;
}

std::string_view stem_of(std::string_view path) {
    const std::string_view name = file_name(path);
    const size_t dot = extension_dot(name);
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string lower_extension(std::string_view path) {
    const std::string_view name = file_name(path);
    const size_t dot = extension_dot(name);
    if (dot == std::string_view::npos || name.size() - dot < 2) return {};
    const std::string_view ext = name.substr(dot + 1);
    // Most extensions are ASCII: lower-cased here without the Unicode tables.
    if (std::all_of(ext.begin(), ext.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(ext);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    if (!utf8::valid(ext)) return {};
    return base::text::lower(ext);
}

bool is_blank(std::string_view text) { return base::text::trim(text).empty(); }

std::string day_part(const std::string& date) {
    if (date.size() > 10 && (static_cast<unsigned char>(date[10]) & 0xC0) != 0x80) return date.substr(0, 10);
    return date;
}

std::string detail_of(const Item& item, Role role) {
    std::string out(label(role));
    if (item.network) out += " · " + *item.network;
    if (!item.tags.empty()) {
        out += " · ";
        for (size_t i = 0; i < item.tags.size(); ++i) out += (i ? ", " : "") + item.tags[i];
    }
    return out;
}

}  // namespace

Want Want::create(std::string app, std::string title) {
    Want want;
    want.app = std::move(app);
    want.title = std::move(title);
    return want;
}

Want Want::roles(std::vector<Role> roles) && {
    wanted_roles = std::move(roles);
    return std::move(*this);
}

Want Want::extensions(std::vector<std::string> extensions) && {
    for (auto& e : extensions) e = base::text::lower(e);
    wanted_extensions = std::move(extensions);
    return std::move(*this);
}

Want Want::about(std::string_view text) && {
    for (auto& w : words(text))
        if (std::find(topic.begin(), topic.end(), w) == topic.end()) topic.push_back(std::move(w));
    return std::move(*this);
}

std::string Want::accept() const {
    std::string out;
    for (const auto& e : wanted_extensions) out += (out.empty() ? "." : ",.") + e;
    return out;
}

std::vector<std::string> words(std::string_view text) {
    const std::string lowered = base::text::lower(text);
    std::vector<std::string> out;
    for (std::string_view run : base::text::words(lowered)) {
        if (base::text::length(run) < 3) continue;
        if (std::find(stop_words.begin(), stop_words.end(), run) != stop_words.end()) continue;
        if (std::find(out.begin(), out.end(), run) != out.end()) continue;
        out.emplace_back(run);
    }
    return out;
}

bool Candidate::matches(std::string_view search) const {
    const auto pieces = base::text::split_white(search);
    if (pieces.empty()) return true;
    const std::string hay =
        base::text::lower(title + " " + detail + " " + app + " " + (path.has_filename() ? lossy(path.filename()) : ""));
    const std::string wanted = base::text::lower(search);
    for (std::string_view piece : base::text::split_white(wanted))
        if (hay.find(piece) == std::string::npos) return false;
    return true;
}

std::vector<Candidate> candidates(const std::vector<Item>& items, const Want& want, uint64_t now) {
    // The recording and the used files are examined once per call, not once per file.
    std::optional<Known> recording;
    std::vector<std::string_view> recording_parts, parts;
    if (want.recording) {
        recording = Known{*want.recording, identity(*want.recording)};
        path_components(recording->path.native(), recording_parts);
    }
    std::vector<Known> used;
    for (const auto& u : want.used) used.push_back(Known{u, identity(u)});

    // First the tests that need no disk: which files fit by extension, role and path. The files
    // are numbered across items, `first[k]` being item k's first.
    std::vector<size_t> first(items.size() + 1, 0);
    for (size_t k = 0; k < items.size(); ++k) first[k + 1] = first[k] + items[k].files.size();
    std::vector<uint8_t> fits(first.back(), 0);
    std::vector<const fs::path*> to_read(first.back(), nullptr);
    for (size_t k = 0; k < items.size(); ++k) {
        const Item& item = items[k];
        bool any = false;
        for (size_t i = 0; i < item.files.size(); ++i) {
            const File& file = item.files[i];
            const std::string_view path = file.path.native();
            if (!want.wanted_extensions.empty()) {
                const std::string ext = lower_extension(path);
                if (ext.empty() || std::find(want.wanted_extensions.begin(), want.wanted_extensions.end(), ext) ==
                                       want.wanted_extensions.end())
                    continue;
            }
            if (!want.wanted_roles.empty() &&
                std::find(want.wanted_roles.begin(), want.wanted_roles.end(), file.role) == want.wanted_roles.end())
                continue;
            if (recording) {
                path_components(path, parts);
                if (parts == recording_parts) continue;
            }
            fits[first[k] + i] = 1;
            to_read[first[k] + i] = &file.path;
            any = true;
        }
        // The same-recording test looks at every file of an item with a file on offer.
        if (any && recording)
            for (size_t i = 0; i < item.files.size(); ++i) to_read[first[k] + i] = &item.files[i].path;
    }
    // Then one look at the disk for each file that needs it, spread over threads: on a warm
    // cache each look is a system call of a few microseconds, and a library holds tens of
    // thousands of files.
    const std::vector<std::optional<Identity>> ids = identities(to_read);

    std::vector<Candidate> found;
    std::array<int, 9> role_counts{};
    for (size_t k = 0; k < items.size(); ++k) {
        const Item& item = items[k];
        if (item.files.empty()) continue;
        role_counts.fill(0);
        for (const File& f : item.files) ++role_counts[static_cast<size_t>(f.role)];
        const auto id_of = [&](size_t i) -> const std::optional<Identity>& { return ids[first[k] + i]; };
        // Asked only once a file of the item is offered.
        std::optional<bool> same_recording_memo;
        auto is_same_recording = [&] {
            if (!same_recording_memo) {
                same_recording_memo = false;
                if (recording)
                    for (size_t i = 0; i < item.files.size() && !*same_recording_memo; ++i)
                        same_recording_memo = same_as(item.files[i].path, id_of(i), *recording);
            }
            return *same_recording_memo;
        };

        std::optional<std::vector<std::string>> item_words;
        for (size_t i = 0; i < item.files.size(); ++i) {
            if (!fits[first[k] + i]) continue;
            const File& file = item.files[i];
            const std::string_view path = file.path.native();
            const auto role_at = std::find(want.wanted_roles.begin(), want.wanted_roles.end(), file.role);
            const auto& file_id = id_of(i);
            if (std::any_of(used.begin(), used.end(), [&](const Known& u) { return same_as(file.path, file_id, u); }))
                continue;
            if (!file_id) continue;

            std::array<Reason, 6> reasons;
            size_t n = 0;
            if (is_same_recording()) reasons[n++] = {same_recording, 100};
            if (!want.topic.empty()) {
                if (!item_words) {
                    std::string text = item.title + " ";
                    for (size_t t = 0; t < item.tags.size(); ++t) text += (t ? " " : "") + item.tags[t];
                    item_words = words(text);
                }
                int hits = 0;
                for (const auto& w : want.topic)
                    if (std::find(item_words->begin(), item_words->end(), w) != item_words->end()) ++hits;
                if (hits >= 1) reasons[n++] = {matches_post, 12 * std::min(hits, 4)};
            }
            if (item.links.empty() && item.status <= Status::Queued) reasons[n++] = {not_used, 15};
            const uint64_t age = now > item.updated ? now - item.updated : 0;
            if (age < 86'400) reasons[n++] = {made_today, 14};
            else if (age < 604'800) reasons[n++] = {this_week, 8};
            if (item.status == Status::Ready) reasons[n++] = {ready, 10};
            if (!want.app.empty() && item.app != want.app && item.app != "library") reasons[n++] = {other_app, 5};

            Candidate& c = found.emplace_back();
            c.score = want.wanted_roles.empty()
                          ? 0
                          : 6 * static_cast<int32_t>(want.wanted_roles.size() - (role_at - want.wanted_roles.begin()));
            const Reason* best = nullptr;
            for (size_t r = 0; r < n; ++r) {
                c.score += reasons[r].points;
                if (!best || reasons[r].points >= best->points) best = &reasons[r];
            }
            if (best && best->label != other_app) c.reason = best->label;

            const bool blank = is_blank(item.title);
            if (blank || role_counts[static_cast<size_t>(file.role)] >= 2) {
                const std::string stem = lossy(fs::path(stem_of(path)));
                c.title = blank ? stem : item.title + " · " + stem;
            } else {
                c.title = item.title;
            }
            c.detail = detail_of(item, file.role);
            c.date = day_part(item.date);
            for (const Link& link : item.links) c.links.push_back(link.label);
            c.path = file.path;
            c.id = item.id;
            c.app = item.app;
            c.kind = item.kind;
            c.status = item.status;
            c.role = file.role;
        }
    }

    // Sorted by position, so the candidates themselves move once.
    std::vector<uint32_t> order(found.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (found[a].score != found[b].score) return found[a].score > found[b].score;
        return found[a].date > found[b].date;
    });
    std::vector<Candidate> out;
    out.reserve(found.size());
    for (uint32_t i : order) out.push_back(std::move(found[i]));
    return out;
}

}  // namespace desktop_kit::library::pick
