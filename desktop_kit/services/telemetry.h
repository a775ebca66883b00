#pragma once
// Usage statistics, kept off: the folder, state file and event log, the opt-out rules, batches
// and the request that would send them are complete, but `active` answers false on every path,
// `record` drops every event and this build has no endpoint, so nothing is recorded, read,
// written or sent unless a caller asks for one of the file operations itself.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace desktop_kit::app { struct App; }

namespace desktop_kit::telemetry {

// This build's statistics endpoint: none.
inline constexpr std::string_view endpoint = "";

struct State {
    std::optional<bool> consent;  // null until the person answers
    bool informed = false;
    std::string install_id;
    std::string first_seen;
    std::vector<std::string> milestones;
    bool operator==(const State&) const = default;
};

// One line of "events.jsonl".
struct Line {
    std::string n;  // event name
    uint64_t t = 0; // Unix seconds
    std::string l;
    std::string av;
    std::map<std::string, std::string> p;
    bool operator==(const Line&) const = default;
};

struct Event {
    enum class Kind : uint8_t { Started, UpdateOffered, UpdateChosen };
    Kind kind = Kind::Started;
    std::string version;  // UpdateOffered, UpdateChosen
};

struct Batch {
    std::vector<Line> lines;
    std::string install_id;
};

// Every read-modify-write of the two files; one batch at a time (taken before IO).
extern std::mutex IO;
extern std::mutex FLUSHING;
// A value set once; the first setting stays.
template <class T>
struct OnceCell {
    std::optional<T> get() const {
        std::lock_guard lock(m);
        return value;
    }
    bool set(T v) {
        std::lock_guard lock(m);
        if (value) return false;
        value = std::move(v);
        return true;
    }
    mutable std::mutex m;
    std::optional<T> value;
};
// The login shell's values of the opt-out variables, once the shell has answered.
extern OnceCell<std::map<std::string, std::string>> LOGIN_ENV;
// Set when the start event has been handed over.
extern OnceCell<bool> STARTED;

std::optional<std::filesystem::path> dir();
std::optional<std::filesystem::path> dir(const app::App* app);
std::vector<std::string> opt_out_vars();
std::vector<std::string> opt_out_vars(const app::App* app);

// Whether an opt-out variable is set: the process's value, else the login shell's once it has
// answered; before that a missing one counts as "1". `env` answers the process's valid values.
bool opted_out(const std::vector<std::string>& names,
               const std::function<std::optional<std::string>(const std::string&)>& env,
               const std::map<std::string, std::string>* login_env);

bool active();
void record(Event event);
void set_consent(bool consent);
void mark_informed();
// The same on a given folder.
void set_consent(const std::filesystem::path& folder, bool consent);
void mark_informed(const std::filesystem::path& folder);

State load_state(const std::filesystem::path& folder);
void save_state(const std::filesystem::path& folder, const State& state);
std::string state_text(const State& state);
base::Result<void> write_atomic(const std::filesystem::path& file, std::string_view bytes);
std::string line_text(const Line& line, bool sorted);
std::optional<Line> read_line(std::string_view text);
void rewrite(const std::filesystem::path& folder, const std::vector<Line>& lines);
std::optional<Batch> next_batch(const std::filesystem::path& folder, uint64_t now);
void forget_sent(const std::filesystem::path& folder, size_t count);
std::string timestamp_of(uint64_t seconds);
// URL-safe Base64 without fill characters.
std::string base64url(std::string_view bytes);
// The request body of a batch for an app on a system and processor, sent at `now`.
std::string body_of(const Batch& batch, std::string_view app, std::string_view os, std::string_view arch, uint64_t now);
std::string address_of(std::string_view endpoint, std::string_view body);

// Blocking part of the statistics task: the login-shell query once, the start event once.
void start();
// One flush pass: at once when there is no endpoint, as in this build.
void flush();
// One batch: true when it was accepted and the next may follow.
bool flush_to(const std::filesystem::path& folder, std::string_view endpoint, uint64_t now);

}  // namespace desktop_kit::telemetry
