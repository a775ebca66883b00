/*
 * Hands small JSON messages from one app to another through files named after the receiver and the
 * purpose, so a newer send replaces an unread one. send adds the sender and the time and writes
 * the file whole; take claims it under a private name, reads it, deletes it and only then judges
 * its content and age. send and take look up the folder and the clock, while send_in and take_in
 * get both passed in and do the work.
 */
#include "desktop_kit/services/handoff.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <system_error>
#include <unistd.h>

#include "base/files.h"
#include "base/json_write.h"
#include "desktop_kit/foundation/maker_folder.h"
#include "desktop_kit/foundation/utf8.h"
#include "desktop_kit/library/item.h"

namespace desktop_kit::handoff {
namespace fs = std::filesystem;
using base::json::Kind;
using base::json::Value;

namespace {

// Numbers go out as the text the value holds, so no digit is lost on the way through a double.
void write_value(base::json::Writer& w, const Value& v) {
    switch (v.kind) {
        case Kind::Null: w.null(); break;
        case Kind::Bool: w.boolean(v.boolean); break;
        case Kind::Number: w.raw(v.text); break;
        case Kind::String: w.string(v.text); break;
        case Kind::Array:
            w.begin_array();
            for (const Value& item : v.items) write_value(w, item);
            w.end_array();
            break;
        case Kind::Object: {
            // keys and items are parallel lists, so the sort runs over positions and leaves both
            // untouched: keys {b, a} give the order {1, 0}. It is stable, so equal keys keep their
            // order.
            std::vector<size_t> order(v.keys.size());
            std::iota(order.begin(), order.end(), size_t{0});
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v.keys[a] < v.keys[b]; });
            w.begin_object();
            for (size_t i : order) {
                w.key(v.keys[i]);
                write_value(w, v.items[i]);
            }
            w.end_object();
            break;
        }
    }
}

// Overwrites the first member with this key, or appends to both lists together, as their positions
// must keep matching.
void set_member(Value& object, std::string_view key, Value value) {
    for (size_t i = 0; i < object.keys.size(); ++i)
        if (object.keys[i] == key) {
            object.items[i] = std::move(value);
            return;
        }
    object.keys.emplace_back(key);
    object.items.push_back(std::move(value));
}

// A private name for a claimed hand-off, hidden and unique in this process.
fs::path claim_name(const fs::path& file) {
    static std::atomic<uint64_t> counter{0};
    // Staying in the same folder keeps the rename within one file system, where it is atomic.
    return file.parent_path() /
           ("." + file.filename().string() + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".taking");
}

std::optional<std::string> readable_text(const fs::path& file) {
    // A pipe under the hand-off's name would block the taker for good.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    auto text = base::files::read(file);
    if (!text || !utf8::valid(*text)) return std::nullopt;
    return std::move(*text);
}

}  // namespace

std::optional<fs::path> folder() {
    auto maker = maker_folder::path();
    if (!maker) return std::nullopt;
    return *maker / "handoff";
}

fs::path path_in(const fs::path& folder, std::string_view app, std::string_view purpose) {
    return folder / (std::string(app) + "-" + std::string(purpose) + ".json");
}

std::optional<fs::path> path(std::string_view app, std::string_view purpose) {
    auto f = folder();
    if (!f) return std::nullopt;
    return path_in(*f, app, purpose);
}

std::string to_text(const Value& value) {
    base::json::Writer w(true);
    write_value(w, value);
    return std::move(w.out);
}

base::Result<fs::path> send_in(const fs::path& folder, std::string_view app, std::string_view purpose,
                               std::string_view from, Value value, uint64_t now) {
    const fs::path file = path_in(folder, app, purpose);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return base::fail("Couldn't create " + folder.string() + ": " + ec.message());
    if (value.kind == Kind::Object) {
        set_member(value, "from", Value{.kind = Kind::String, .text = std::string(from)});
        set_member(value, "at", Value{.kind = Kind::Number, .text = std::to_string(now)});
    }
    if (auto written = base::files::write_atomic(file, to_text(value)); !written) {
        // The cause without the writer's own "Can't write <file>: ".
        const std::string& text = written.error().text;
        // Keeps what follows the last ": ", so "Can't write /a/b.json: No space left" gives "No
        // space left".
        const size_t colon = text.rfind(": ");
        return base::fail("Couldn't write " + file.string() + ": " + (colon == std::string::npos ? text : text.substr(colon + 2)));
    }
    return file;
}

base::Result<fs::path> send(std::string_view app, std::string_view purpose, std::string_view from, Value value) {
    auto f = folder();
    if (!f) return base::fail("This computer has no settings folder to hand it over through");
    return send_in(*f, app, purpose, from, std::move(value), library::now());
}

std::optional<Value> take_in(const fs::path& folder, std::string_view app, std::string_view purpose, uint64_t now) {
    const fs::path file = path_in(folder, app, purpose);
    // A file that can't be read is left alone.
    if (!readable_text(file)) return std::nullopt;
    // Claimed by a rename: a send that lands after this stays for the next take instead of
    // being deleted unread.
    const fs::path claimed = claim_name(file);
    if (::rename(file.c_str(), claimed.c_str()) != 0) return std::nullopt;
    // Read again, since another send may have replaced the file between the check and the rename;
    // the first text is not used.
    auto text = readable_text(claimed);
    std::error_code ec;
    // Removed before it is judged, so a broken or stale hand-off doesn't come back at every take.
    fs::remove(claimed, ec);
    if (!text) return std::nullopt;
    auto value = base::json::parse(*text);
    if (!value) return std::nullopt;
    const Value* at = value->find("at");
    if (value->kind != Kind::Object || !at) return std::nullopt;
    base::json::Reader r{*text, {}};
    const uint64_t sent = r.u64(*at, "at");
    if (!r.ok()) return std::nullopt;
    // A time ahead of this clock counts as age 0 instead of wrapping round. With now 5000, a
    // hand-off sent at 1400 is 3600 old and still taken; one sent at 1399 is dropped.
    const uint64_t age = now > sent ? now - sent : 0;
    if (age > stale_after) return std::nullopt;
    return std::move(*value);
}

std::optional<Value> take(std::string_view app, std::string_view purpose) {
    auto f = folder();
    if (!f) return std::nullopt;
    return take_in(*f, app, purpose, library::now());
}

}  // namespace desktop_kit::handoff
