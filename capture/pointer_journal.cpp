#include "capture/pointer_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "base/files.h"

namespace quillora_capture::pointer_journal {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillora_core::events::Button;

namespace {

constexpr std::string_view header = "quillora-pointer 1";
// Twice a second: a kill loses at most the last half second of the pointer.
constexpr auto write_every = 500ms;
constexpr long long max_time = 1LL << 62;  // about 146 years
// Two hours of a pointer moving all the time is a few hundred MiB at the most.
constexpr size_t read_limit = size_t(1) << 30;

long long nanoseconds(pointer::Instant t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

void add(std::string& line, double v) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    line += ' ';
    if (ec == std::errc()) line.append(buffer, end);
}

void add(std::string& line, long long v) {
    line += ' ';
    line += std::to_string(v);
}

// Appends the whole text, however the system splits the write.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(size_t(n));
    }
    return true;
}

// The words of one line; every one must read whole.
struct Words {
    std::string_view rest;
    bool ok = true;

    std::string_view word() {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        const size_t end = std::min(rest.find(' '), rest.size());
        std::string_view w = rest.substr(0, end);
        rest.remove_prefix(end);
        if (w.empty()) ok = false;
        return w;
    }
    template <class T>
    T number() {
        std::string_view w = word();
        T v{};
        auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        if (ec != std::errc() || end != w.data() + w.size()) ok = false;
        return v;
    }
    // A monotonic clock's nanoseconds since the computer started: never negative, and within
    // a lifetime, so that their differences and sums can't overflow.
    long long time() {
        const long long ns = number<long long>();
        if (ns < 0 || ns > max_time) ok = false;
        return ns;
    }
    bool done() {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        return ok && rest.empty();
    }
};

pointer::Instant instant(long long ns) { return pointer::Instant(std::chrono::nanoseconds(ns)); }

}  // namespace

struct Journal {
    std::mutex mutex;
    int fd = -1;
    size_t samples = 0, clicks = 0;  // of the raw data, written so far
    pointer::Instant last_write;
    bool failed = false;  // a write failed: the rest waits for the Stop

    ~Journal() {
        if (fd >= 0) ::close(fd);
    }
};

std::shared_ptr<Journal> open(const fs::path& folder, const pointer::Rect& rect, bool trim_start) {
    const fs::path path = folder / file_name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return nullptr;
    auto journal = std::make_shared<Journal>();
    journal->fd = fd;
    std::string line(header);
    for (double v : {rect.x, rect.y, rect.width, rect.height}) add(line, v);
    add(line, (long long)(trim_start ? 1 : 0));
    line += '\n';
    if (!write_all(fd, line)) return nullptr;
    return journal;
}

void video_start(Journal& journal, pointer::Instant at) {
    std::lock_guard lock(journal.mutex);
    if (journal.failed) return;
    std::string line = "s";
    add(line, nanoseconds(at));
    line += '\n';
    journal.failed = !write_all(journal.fd, line);
}

void keep(Journal& journal, const pointer::Raw& raw, pointer::Instant now) {
    std::lock_guard lock(journal.mutex);
    if (journal.failed || now - journal.last_write < write_every) return;
    if (journal.samples == raw.samples.size() && journal.clicks == raw.clicks.size()) return;
    std::string text;
    for (size_t i = journal.samples; i < raw.samples.size(); ++i) {
        const auto& s = raw.samples[i];
        text += 'p';
        add(text, nanoseconds(s.t));
        add(text, s.x);
        add(text, s.y);
        add(text, (long long)(s.away ? 1 : 0));
        text += '\n';
    }
    for (size_t i = journal.clicks; i < raw.clicks.size(); ++i) {
        const auto& c = raw.clicks[i];
        text += 'c';
        add(text, nanoseconds(c.t));
        add(text, c.x);
        add(text, c.y);
        text += c.button == Button::Right ? " R\n" : " L\n";
    }
    // One write for the lot: a kill leaves whole lines, or at most one torn at the end.
    journal.failed = !write_all(journal.fd, text);
    journal.samples = raw.samples.size();
    journal.clicks = raw.clicks.size();
    journal.last_write = now;
}

pointer::Keeper keeper(std::shared_ptr<Journal> journal) {
    if (!journal) return {};
    return [journal](const pointer::Raw& raw, pointer::Instant now) { keep(*journal, raw, now); };
}

void remove(const fs::path& folder) {
    std::error_code ignored;
    fs::remove(folder / file_name, ignored);
}

std::optional<Kept> read(const fs::path& folder) {
    auto text = base::files::read(folder / file_name, read_limit, base::files::Links::Refuse);
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    Kept kept;
    bool first = true;
    // Only whole lines count: the last one may have been cut by the kill.
    for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
        const std::string_view line = rest.substr(0, end);
        if (first) {
            if (!line.starts_with(header)) return std::nullopt;
            Words w{line.substr(header.size())};
            kept.rect = {w.number<double>(), w.number<double>(), w.number<double>(), w.number<double>()};
            kept.trim_start = w.number<int>() != 0;
            if (!w.done() || !(kept.rect.width > 0) || !(kept.rect.height > 0)) return std::nullopt;
            first = false;
            continue;
        }
        Words w{line};
        const std::string_view kind = w.word();
        if (kind == "s") {
            const long long ns = w.time();
            if (w.done()) kept.video_start = instant(ns);
        } else if (kind == "p") {
            pointer::Sample s;
            s.t = instant(w.time());
            s.x = w.number<double>();
            s.y = w.number<double>();
            s.away = w.number<int>() != 0;
            if (w.done()) kept.raw.samples.push_back(s);
        } else if (kind == "c") {
            pointer::Press c;
            c.t = instant(w.time());
            c.x = w.number<double>();
            c.y = w.number<double>();
            const std::string_view button = w.word();
            c.button = button == "R" ? Button::Right : Button::Left;
            if (w.done() && (button == "L" || button == "R")) kept.raw.clicks.push_back(c);
        }
    }
    if (first) return std::nullopt;
    return kept;
}

base::Result<std::optional<double>> write_log(const fs::path& folder, size_t bound) {
    auto kept = read(folder);
    if (!kept || !kept->video_start) return std::nullopt;
    const auto start = *kept->video_start;
    const fs::path file = folder / "events.json";
    auto saved = quillora_core::events::save(pointer::event_log(kept->rect, kept->raw, start), file, bound);
    if (!saved) return std::unexpected(base::context("Can't write the pointer's log", saved.error()));
    // Only a log that reads back lets the working file go.
    if (auto back = quillora_core::events::load(file, bound); !back)
        return std::unexpected(base::context("Can't read the pointer's log back", back.error()));
    const auto from = pointer::kept_from(kept->raw, start, kept->trim_start);
    return std::chrono::duration<double>(from - start).count();
}

}  // namespace quillora_capture::pointer_journal
