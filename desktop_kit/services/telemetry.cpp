/*
 * Keeps an app's usage state and event log in one folder and turns the log into requests. The path
 * for sending runs from flush through flush_to, which takes the oldest lines with next_batch,
 * packs them with body_of and address_of, and drops them with forget_sent once the request is
 * answered. start has to store the login shell's variables before it hands over the start event,
 * because the opt-out rules treat a shell that hasn't answered as a refusal. Both files are
 * replaced whole through write_atomic, and FLUSHING is taken before IO wherever both are held.
 */
#include "desktop_kit/services/telemetry.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "base/files.h"
#include "base/folders.h"
#include "base/json_read.h"
#include "base/json_write.h"
#include "base/text.h"
#include "desktop_kit/foundation/app.h"
#include "desktop_kit/foundation/build_target.h"
#include "desktop_kit/foundation/http.h"
#include "desktop_kit/foundation/utf8.h"
#include "desktop_kit/services/shell.h"

namespace desktop_kit::telemetry {

namespace fs = std::filesystem;
using base::json::Kind;
using base::json::Value;

// This mutex isn't recursive. load_state, save_state and rewrite are called with it held, so they
// must not lock it themselves.
std::mutex IO;
std::mutex FLUSHING;
// An unset cell and an empty map mean different things to opted_out: unset makes a missing
// variable count as an opt-out, while an empty map makes it count as not set.
OnceCell<std::map<std::string, std::string>> LOGIN_ENV;
OnceCell<bool> STARTED;

namespace {

constexpr uint64_t week = 604800;

// A value that isn't valid UTF-8 is treated as not set, so opted_out goes on to the login shell's
// value.
std::optional<std::string> process_value(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v || !utf8::valid(v)) return std::nullopt;
    return std::string(v);
}

// DISABLE_UPDATE_CHECK counts by its mere presence, even when it is empty or "0". The other names
// are trimmed and lowercased first, so " False " doesn't count while "off" does.
bool counts(const std::string& name, const std::string& value) {
    if (name == "DISABLE_UPDATE_CHECK") return true;
    std::string v(base::text::trim(value));
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which plain char can give for bytes above 127.
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
    return v != "" && v != "0" && v != "no" && v != "false";
}

// A clock set before 1970 gives 0 instead of wrapping round to a huge unsigned number.
uint64_t now_seconds() {
    auto t = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(t).count()));
}

fs::path log_of(const fs::path& folder) { return folder / "events.jsonl"; }

void remove_quietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

// Lines that read_line refuses are left out without an error, so one damaged line doesn't cost the
// rest of the log. A last line without a newline is still read, since substr with npos takes all
// that remains.
std::vector<Line> readable_lines(std::string_view text) {
    std::vector<Line> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        if (auto line = read_line(text.substr(0, nl))) out.push_back(std::move(*line));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    return out;
}

}  // namespace

std::optional<fs::path> dir(const app::App* app) {
    if (!app) return std::nullopt;
    // Without a config folder the path becomes relative to the current directory.
    fs::path config = base::folders::config().value_or(".");
    return config / "orvandel" / "telemetry" / std::string(app->telemetry_name);
}

std::optional<fs::path> dir() { return dir(app::app()); }

std::vector<std::string> opt_out_vars(const app::App* app) {
    std::vector<std::string> names = {"DISABLE_UPDATE_CHECK", "DO_NOT_TRACK", "ORVANDEL_NO_TELEMETRY"};
    if (app) {
        std::string id(app->id);
        // Only ASCII letters are raised, independent of the locale: the id "my-app.x" gives
        // "MY_APP_X_NO_TELEMETRY".
        for (char& c : id) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c == '-' || c == '.') c = '_';
        }
        names.push_back(id + "_NO_TELEMETRY");
    }
    return names;
}

std::vector<std::string> opt_out_vars() { return opt_out_vars(app::app()); }

bool opted_out(const std::vector<std::string>& names,
               const std::function<std::optional<std::string>(const std::string&)>& env,
               const std::map<std::string, std::string>* login_env) {
    for (const auto& name : names) {
        // A value from the process hides the login shell's, even when it doesn't count: "0" here
        // and "1" in the shell is no opt-out by that name. The loop still goes on to the other
        // names.
        std::optional<std::string> value = env(name);
        if (!value) {
            if (!login_env)
                value = "1";  // until the login shell has answered, assume the person opted out
            else if (auto it = login_env->find(name); it != login_env->end())
                value = it->second;
        }
        if (value && counts(name, *value)) return true;
    }
    return false;
}

bool active() {
    auto folder = dir();
    if (!folder) return false;
    State state = load_state(*folder);
    // get answers a copy, and this local keeps it alive while opted_out reads it through the
    // pointer. A null pointer tells opted_out that the shell hasn't answered.
    auto login = LOGIN_ENV.get();
    bool out = opted_out(opt_out_vars(), process_value, login ? &*login : nullptr);
    (void)state;
    (void)out;
    // This build keeps statistics off whatever the person chose and whatever the variables say.
    return false;
}

void record(Event event) {
    auto folder = dir();
    if (!folder) return;
    bool on = active();
    uint64_t at = now_seconds();
    (void)on;
    (void)at;
    (void)event;  // dropped: nothing is recorded in this build
}

std::string state_text(const State& s) {
    base::json::Writer w(true);
    w.begin_object();
    w.key("consent");
    if (s.consent) w.boolean(*s.consent);
    else w.null();
    w.key("informed");
    w.boolean(s.informed);
    w.key("install_id");
    w.string(s.install_id);
    w.key("first_seen");
    w.string(s.first_seen);
    // The key is left out when there are no milestones; load_state reads a missing key as an empty
    // list, so the state survives the round trip.
    if (!s.milestones.empty()) {
        w.key("milestones");
        w.begin_array();
        for (auto& m : s.milestones) w.string(m);
        w.end_array();
    }
    w.end_object();
    return w.out;
}

// Loading is all or nothing: one field of the wrong kind gives a default State, not a half-filled
// one. A missing key just keeps its default.
State load_state(const fs::path& folder) {
    auto text = base::files::read(folder / "telemetry.json", 1 << 20);
    if (!text) return {};
    auto tree = base::json::parse(*text);
    if (!tree || tree->kind != Kind::Object) return {};
    State s;
    if (const Value* v = tree->find("consent")) {
        if (v->kind == Kind::Bool) s.consent = v->boolean;
        else if (v->kind != Kind::Null) return {};
    }
    if (const Value* v = tree->find("informed")) {
        if (v->kind != Kind::Bool) return {};
        s.informed = v->boolean;
    }
    // Each pair holds a pointer into s, so one check serves both text fields.
    for (auto [key, field] : {std::pair{"install_id", &s.install_id}, std::pair{"first_seen", &s.first_seen}})
        if (const Value* v = tree->find(key)) {
            if (v->kind != Kind::String) return {};
            *field = v->text;
        }
    if (const Value* v = tree->find("milestones")) {
        if (v->kind != Kind::Array) return {};
        for (auto& item : v->items) {
            if (item.kind != Kind::String) return {};
            s.milestones.push_back(item.text);
        }
    }
    return s;
}

// Readers see either the old file or the complete new one, because the bytes go to a temporary
// file that is then renamed over the target. It lies in the same folder since rename can't cross
// file systems. For "telemetry.json" and process 42 it is ".telemetry.json.42.tmp"; threads of one
// process would share that name, so writes to one file must not overlap.
base::Result<void> write_atomic(const fs::path& file, std::string_view bytes) {
    std::string name = file.has_filename() ? file.filename().string() : "tmp";
    fs::path temporary = file.parent_path() / ("." + name + "." + std::to_string(::getpid()) + ".tmp");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return base::fail(base::files::os_error(errno));
    int err = 0;
    // write may take only part of the bytes: if 4 of 10 are taken, the next round offers the
    // remaining 6. An interrupted call is repeated, and any other error ends the loop.
    for (size_t done = 0; done < bytes.size() && !err;) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        else done += static_cast<size_t>(n);
    }
    // The data is flushed before the rename so that a crash doesn't leave the real name on
    // unwritten contents. The error is kept in err because close and unlink can overwrite errno.
    if (!err && ::fsync(fd) != 0) err = errno;
    if (!err && ::rename(temporary.c_str(), file.c_str()) != 0) err = errno;
    ::close(fd);
    if (err) {
        ::unlink(temporary.c_str());
        return base::fail(base::files::os_error(err));
    }
    return {};
}

// Saving is best effort: neither a folder that can't be made nor a failed write reaches the
// caller.
void save_state(const fs::path& folder, const State& state) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    (void)write_atomic(folder / "telemetry.json", state_text(state));
}

// The sorted order is for the request body, the other for the log. The text has no line end, so
// rewrite adds it, and "p" is left out when empty. Its own keys come out sorted either way, as
// std::map iterates in key order.
std::string line_text(const Line& line, bool sorted) {
    base::json::Writer w(false);
    w.begin_object();
    auto props = [&] {
        if (line.p.empty()) return;
        w.key("p");
        w.begin_object();
        for (auto& [k, v] : line.p) {
            w.key(k);
            w.string(v);
        }
        w.end_object();
    };
    if (sorted) {
        w.key("av"), w.string(line.av);
        w.key("l"), w.string(line.l);
        w.key("n"), w.string(line.n);
        props();
        w.key("t"), w.u64(line.t);
    } else {
        w.key("n"), w.string(line.n);
        w.key("t"), w.u64(line.t);
        w.key("l"), w.string(line.l);
        w.key("av"), w.string(line.av);
        props();
    }
    w.end_object();
    return w.out;
}

// Any missing or wrongly typed required field refuses the whole line; only "p" may be absent. The
// field readers share r, so the check of r.ok() at the end covers them together.
std::optional<Line> read_line(std::string_view text) {
    if (base::text::trim(text).empty()) return std::nullopt;
    auto tree = base::json::parse(text);
    if (!tree || tree->kind != Kind::Object) return std::nullopt;
    base::json::Reader r{text, {}};
    base::json::Object o(r, *tree, "line");
    Line line;
    line.n = o.string("n");
    if (const Value* t = o.need("t")) line.t = r.u64(*t, "t");
    line.l = o.string("l");
    line.av = o.string("av");
    if (const Value* p = o.get("p")) {
        if (p->kind != Kind::Object) return std::nullopt;
        for (size_t i = 0; i < p->keys.size(); ++i) {
            if (p->items[i].kind != Kind::String) return std::nullopt;
            line.p[p->keys[i]] = p->items[i].text;
        }
    }
    if (!r.ok()) return std::nullopt;
    return line;
}

// Writes the lines back in the order given. An empty list removes the log instead of leaving an
// empty file.
void rewrite(const fs::path& folder, const std::vector<Line>& lines) {
    if (lines.empty()) {
        remove_quietly(log_of(folder));
        return;
    }
    std::string text;
    for (auto& line : lines) text += line_text(line, false) + "\n";
    (void)write_atomic(log_of(folder), text);
}

// Cleans the log first, then batches from its oldest end. The batch is therefore a prefix of the
// stored lines, which is what lets forget_sent work with a mere count.
std::optional<Batch> next_batch(const fs::path& folder, uint64_t now) {
    std::lock_guard lock(IO);
    auto text = base::files::read(log_of(folder));
    if (!text) return std::nullopt;
    // Counts the lines that aren't blank, readable or not. With five such lines, one damaged and
    // one expired, three remain and the log is rewritten; when nothing was dropped the disk isn't
    // touched.
    size_t count = 0;
    for (std::string_view rest = *text; !rest.empty();) {
        auto nl = rest.find('\n');
        if (!base::text::trim(rest.substr(0, nl)).empty()) ++count;
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    std::vector<Line> lines = readable_lines(*text);
    std::erase_if(lines, [&](const Line& l) {
        // The sum is capped so that a huge time can't wrap round and look expired. A line with t =
        // 1000 is kept up to and including now = 605800 and dropped at 605801.
        uint64_t until = l.t > UINT64_MAX - week ? UINT64_MAX : l.t + week;
        return until < now;
    });
    if (lines.size() != count) rewrite(folder, lines);
    State state = load_state(folder);
    // Old lines are cleared even when there is no install id; only the batch is withheld.
    if (lines.empty() || state.install_id.empty()) return std::nullopt;
    Batch batch{{}, state.install_id};
    size_t size = 0;
    for (auto& line : lines) {
        if (batch.lines.size() == 200) break;
        size_t add = line_text(line, false).size() + 1;
        // The first line is taken whatever its size, or an oversized one would block the log until
        // it expired. With lines counted as 1501 bytes each, two make 3002 and a third would reach
        // 4503, so the batch ends at two. The limit applies before base64url, which turns 4000
        // bytes into 5334 characters.
        if (!batch.lines.empty() && size + add > 4000) break;
        size += add;
        batch.lines.push_back(line);
    }
    return batch;
}

// Reads the log afresh because IO is free while the request runs, so the file may have changed.
// Lines added behind the batch are kept, and the count is capped in case the log has shrunk.
void forget_sent(const fs::path& folder, size_t count) {
    std::lock_guard lock(IO);
    auto text = base::files::read(log_of(folder));
    if (!text) return;
    std::vector<Line> lines = readable_lines(*text);
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size())));
    rewrite(folder, lines);
}

void set_consent(const fs::path& folder, bool consent) {
    std::lock_guard lock(IO);
    State state = load_state(folder);
    state.consent = consent;
    save_state(folder, state);
    // Done under the same lock as the state change, so a refusal also removes the events already
    // stored.
    if (!consent) remove_quietly(log_of(folder));
}

void mark_informed(const fs::path& folder) {
    std::lock_guard lock(IO);
    State state = load_state(folder);
    if (state.informed) return;
    state.informed = true;
    save_state(folder, state);
}

void set_consent(bool consent) {
    if (auto folder = dir()) set_consent(*folder, consent);
}

void mark_informed() {
    if (auto folder = dir()) mark_informed(*folder);
}

std::string timestamp_of(uint64_t seconds) {
    // Days to a civil date (proleptic Gregorian), after Howard Hinnant's algorithm.
    uint64_t days = seconds / 86400, rem = seconds % 86400;
    // Shifts the count to start at 1 March of year 0, which puts the leap day at the end of each
    // counted year. Day 0 gives z = 719468, era 4, doe 135080, yoe 369 and doy 306.
    int64_t z = static_cast<int64_t>(days) + 719468;
    // An era is 400 years, or 146097 days. Plain division is enough because z can't be negative
    // here.
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and each run of five has 153 days. Continuing day 0: doy 306
    // gives mp 10, d 1 and m 1.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the counted year that began the March before, so day 0 moves
    // from 1969 to 1970.
    if (m <= 2) ++y;
    char out[64];
    std::snprintf(out, sizeof out, "%04lld-%02lld-%02lldT%02llu:%02llu:%02lluZ", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<unsigned long long>(rem / 3600),
                  static_cast<unsigned long long>(rem / 60 % 60), static_cast<unsigned long long>(rem % 60));
    return out;
}

// Three bytes become four characters; one byte left over becomes two and two become three. "Hi" is
// 0x4869, padded to 0x486900, whose first three groups 18, 6 and 36 give "SGk".
std::string base64url(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to uint8_t stop a negative char from spreading its sign bits over the other
        // bytes.
        uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        out += digits[v >> 18], out += digits[(v >> 12) & 63], out += digits[(v >> 6) & 63], out += digits[v & 63];
    }
    if (size_t left = bytes.size() - i) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (left == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += digits[v >> 18], out += digits[(v >> 12) & 63];
        if (left == 2) out += digits[(v >> 6) & 63];
    }
    return out;
}

std::string body_of(const Batch& batch, std::string_view app, std::string_view os, std::string_view arch, uint64_t now) {
    base::json::Writer w(false);
    w.begin_object();
    w.key("app"), w.string(app);
    w.key("arch"), w.string(arch);
    w.key("events");
    w.begin_array();
    // raw puts in text that is already JSON; string would quote it a second time. Keys are in
    // alphabetical order here and in each event.
    for (auto& line : batch.lines) w.raw(line_text(line, true));
    w.end_array();
    w.key("install_id"), w.string(batch.install_id);
    w.key("os"), w.string(os);
    w.key("sent_at"), w.string(timestamp_of(now));
    w.key("v"), w.u64(1);
    w.end_object();
    return w.out;
}

// An endpoint that already has a query gets "&b=", otherwise "?b=". The base64url alphabet needs
// no percent escapes.
std::string address_of(std::string_view endpoint, std::string_view body) {
    std::string out(endpoint);
    out += endpoint.find('?') == std::string_view::npos ? "?" : "&";
    return out + "b=" + base64url(body);
}

void start() {
    if (!LOGIN_ENV.get()) {
        std::map<std::string, std::string> values;
        try {
            // A query that throws is stored as an empty answer, so the shell isn't asked again and
            // missing variables stop counting as opt-outs.
            values = shell::login_vars(opt_out_vars());
        } catch (...) {
            values.clear();
        }
        LOGIN_ENV.set(std::move(values));
    }
    // set answers true only for the first caller, so repeated calls to start hand over one event.
    if (STARTED.set(true)) record(Event{Event::Kind::Started, {}});
}

void flush() {
    if (endpoint.empty()) return;  // this build sends nothing
    auto folder = dir();
    if (!folder) return;
    uint64_t now = now_seconds();
    // At most ten batches, so no more than 2000 events, go out in one pass. The first failure or
    // an empty log ends it.
    for (int i = 0; i < 10; ++i)
        if (!flush_to(*folder, endpoint, now)) break;
}

// FLUSHING is held from reading the batch to removing it, so two passes can't send the same lines
// at once. IO is held only inside next_batch and forget_sent, which leaves consent changes free to
// proceed during the request.
bool flush_to(const fs::path& folder, std::string_view endpoint, uint64_t now) {
    std::lock_guard flushing(FLUSHING);
    const app::App* app = app::app();
    if (!app) return false;
    auto batch = next_batch(folder, now);
    if (!batch) return false;
    std::string body = body_of(*batch, app->id, build_target::os, build_target::arch, now);
    auto answer = http::get_ok(app, address_of(endpoint, body), "telemetry", std::chrono::seconds(2));
    if (!answer) return false;
    // Removal waits for an answer; a failed request leaves the lines for a later pass.
    forget_sent(folder, batch->lines.size());
    return true;
}

}  // namespace desktop_kit::telemetry
