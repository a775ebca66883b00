/*
 * Keeps one item list current and holds the rules by which items are filtered, labelled and
 * opened. The polling hook and reload both read the folder off the UI thread and deliver through
 * show, which uses numbered readings so that a slow, older answer can't replace a newer one.
 * Opening goes to this application's callback, to another application through a hand-off, or to a
 * file.
 */
#include "desktop_kit/ui/library/library.h"

#include "base/json_read.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/services/handoff.h"
#include "desktop_kit/updates/launch.h"
#include "ui/hooks.h"
#include "ui/task.h"

namespace desktop_kit::ui::library {
namespace kit = desktop_kit::library;
using kit::Kind;
using kit::Role;

const std::array<Shown, 7>& Shown::values() {
    static const std::array<Shown, 7> all{Shown::media(),         Shown::all(),
                                          Shown::of(Kind::Video), Shown::of(Kind::Audio),
                                          Shown::of(Kind::Image), Shown::of(Kind::Blog),
                                          Shown::of(Kind::Social)};
    return all;
}

// Undoes key(). A text that matches nothing, such as "video" in lower case, gives the default
// filter.
Shown Shown::from_key(std::string_view text) {
    for (const Shown& s : values())
        if (s.key() == text) return s;
    return media();
}

std::string_view Shown::key() const {
    static constexpr std::array<std::string_view, 5> kinds{"Video", "Audio", "Image", "Blog", "Social"};
    switch (is) {
        case Is::Media: return "media";
        case Is::All: return "all";
        case Is::Kind: break;
    }
    // Indexed by the number of the Kind, so the names above must stay in the order in which Kind
    // declares its values.
    return kinds[static_cast<size_t>(kind)];
}

std::string_view Shown::label() const {
    switch (is) {
        case Is::Media: return "Recordings, pictures, ideas";
        case Is::All: return "Everything, posts too";
        case Is::Kind: break;
    }
    return kit::label(kind);
}

bool Shown::lets_through(const Item& item) const {
    switch (is) {
        // A planned post passes here as an idea and drops out of this filter once its status moves
        // on.
        case Is::Media: return !kit::is_post(item.kind) || item.status == kit::Status::Planned;
        case Is::All: return true;
        case Is::Kind: break;
    }
    return item.kind == kind;
}

std::string kind_label(const Item& item) {
    if (item.kind != Kind::Social) return std::string(kit::label(item.kind));
    if (!item.network) return "Social post";
    const std::string& n = *item.network;
    if (n == "x") return "X";
    if (n == "tiktok") return "TikTok";
    if (n == "linkedin") return "LinkedIn";
    if (n == "instagram") return "Instagram";
    return n;
}

std::string app_label(std::string_view app) {
    if (app == "library") return "Added by hand";
    return launch::app_name(app);
}

// The role decides before the file order: with a text file first and a video second, the video is
// chosen. The pointer leads into item.files and is valid only while that list is left unchanged.
const kit::File* primary_file(const Item& item) {
    if (item.files.empty()) return nullptr;
    for (Role role : {Role::Video, Role::Audio, Role::Clip, Role::Source, Role::Text, Role::Image, Role::Thumbnail})
        for (const kit::File& f : item.files)
            if (f.role == role) return &f;
    return &item.files.front();
}

std::string day_part(std::string_view date) {
    // "2026-11-05T14:30" becomes "2026-11-05". Where byte 10 continues a UTF-8 character, cutting
    // there would split it, so the whole text is kept.
    if (date.size() > 10 && (static_cast<unsigned char>(date[10]) & 0xC0) != 0x80) return std::string(date.substr(0, 10));
    return std::string(date);
}

base::Result<void> open_in(std::string_view app, std::string_view target_app, std::string_view target,
                           const OnOpen& on_open) {
    if (target_app == app) {
        on_open(std::string(target));
        return {};
    }
    base::json::Value message{.kind = base::json::Kind::Object};
    message.keys.push_back("open");
    message.items.push_back(base::json::Value{.kind = base::json::Kind::String, .text = std::string(target)});
    // Sent before the start, so the request is already under way when the other app comes up.
    TRY(handoff::send(target_app, "open", app, std::move(message)));
    return launch::open_app(target_app);
}

base::Result<void> open_item(std::string_view app, const Item& item, const OnOpen& on_open) {
    if (item.status == kit::Status::Planned && item.files.empty()) return {};
    // Items added by hand belong to no app that could open them, so they go on to their file.
    if (item.app != "library" && !item.open.empty()) return open_in(app, item.app, item.open, on_open);
    if (const kit::File* f = primary_file(item)) return launch::open_file(f->path);
    return base::fail("It has no file to open.");
}

namespace {

void show(const Items& items, uint64_t n, std::vector<Item> list) {
    // An overtaken reading is dropped whole and leaves the loading flag alone too.
    if (!::ui::readings::fresh(*items.readings, n)) return;
    items.list.set(std::move(list));
    if (items.loading.peek()) items.loading.set(false);
}

}  // namespace

void reload(const Items& items) {
    // Numbered before the task starts, so the order of asking counts, not the order of finishing.
    const uint64_t n = ::ui::readings::ask(*items.readings);
    ::ui::spawn([items, n]() -> ::ui::Task {
        auto job = [] { return kit::load_all(); };
        auto loaded = co_await ::ui::blocking(job);
        if (loaded) show(items, n, std::move(*loaded));
    });
}

Items use_library() {
    auto list = ::ui::use_signal([] { return std::vector<Item>{}; });
    auto loading = ::ui::use_signal(true);
    auto& readings = ::ui::use_once([] { return std::make_shared<::ui::Readings>(); });
    Items items{list, loading, readings};
    ::ui::use_task([items]() -> ::ui::Task {
        std::optional<uint64_t> last;
        // A continue also runs the loop's last clause, so after the first round each check waits,
        // even when the stamp failed.
        for (bool first = true;; first = false) {
            if (!first) co_await ::ui::sleep(poll_every);
            auto stamp_job = [] { return kit::stamp(); };
            auto stamp = co_await ::ui::blocking(stamp_job);
            if (!stamp || *stamp == last) continue;
            // The stamp was taken before the load. A write that lands during the load changes the
            // next stamp and causes another reading.
            last = *stamp;
            const uint64_t n = ::ui::readings::ask(*items.readings);
            auto load_job = [] { return kit::load_all(); };
            auto loaded = co_await ::ui::blocking(load_job);
            if (loaded) show(items, n, std::move(*loaded));
        }
    });
    return items;
}

}  // namespace desktop_kit::ui::library
