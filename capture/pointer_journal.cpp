#include "capture/pointer_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/thread_name.h"

namespace quillora_capture::pointer_journal {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillora_core::events::Button;

namespace {

constexpr std::string_view header = "quillora-pointer 1";
// Twice a second: a kill loses at most the last half second of the pointer.
constexpr auto write_every = 500ms;
// How long the end of a recording waits for the last write.
constexpr auto close_limit = 1s;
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

// Writes as much of `text` as the system takes, however it splits the write; what was written
// leaves `text`, so a failure keeps only the rest.
bool write_some(int fd, std::string& text) {
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    text.erase(0, done);
    return ok;
}

void add_lines(std::string& text, const std::vector<pointer::Sample>& samples, const std::vector<pointer::Press>& clicks) {
    for (const auto& s : samples) {
        text += 'p';
        add(text, nanoseconds(s.t));
        add(text, s.x);
        add(text, s.y);
        add(text, (long long)(s.away ? 1 : 0));
        text += '\n';
    }
    for (const auto& c : clicks) {
        text += 'c';
        add(text, nanoseconds(c.t));
        add(text, c.x);
        add(text, c.y);
        text += c.button == Button::Right ? " R\n" : " L\n";
    }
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
    int fd = -1;
    // Of the sampling thread's raw data, handed over so far; touched by that thread alone.
    size_t samples = 0, clicks = 0;
    // What was handed over and is not formatted yet.
    std::mutex handed_mutex;
    pointer::Raw handed;
    std::string handed_lines;
    // Whole lines not yet on the disk, the first one perhaps begun by a short write.
    std::mutex write_mutex;
    std::string unwritten;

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
    journal->unwritten = std::move(line);
    write_out(*journal);
    return journal;
}

void video_start(Journal& journal, pointer::Instant at) {
    std::string line = "s";
    add(line, nanoseconds(at));
    line += '\n';
    std::lock_guard lock(journal.handed_mutex);
    journal.handed_lines += line;
}

void hand_over(Journal& journal, const pointer::Raw& raw) {
    if (journal.samples == raw.samples.size() && journal.clicks == raw.clicks.size()) return;
    std::lock_guard lock(journal.handed_mutex);
    journal.handed.samples.insert(journal.handed.samples.end(), raw.samples.begin() + ptrdiff_t(journal.samples),
                                  raw.samples.end());
    journal.handed.clicks.insert(journal.handed.clicks.end(), raw.clicks.begin() + ptrdiff_t(journal.clicks),
                                 raw.clicks.end());
    journal.samples = raw.samples.size();
    journal.clicks = raw.clicks.size();
}

bool write_out(Journal& journal) {
    std::lock_guard writing(journal.write_mutex);
    pointer::Raw handed;
    std::string lines;
    {
        std::lock_guard lock(journal.handed_mutex);
        std::swap(handed, journal.handed);
        std::swap(lines, journal.handed_lines);
    }
    journal.unwritten += lines;
    add_lines(journal.unwritten, handed.samples, handed.clicks);
    // One write for the lot: a kill leaves whole lines, or at most one torn at the end.
    return write_some(journal.fd, journal.unwritten);
}

namespace {

// The journal's writing thread and what ends it.
struct Writing {
    struct Signal {
        std::mutex mutex;
        std::condition_variable changed;
        bool ending = false, ended = false;
    };
    std::shared_ptr<Journal> journal;
    std::shared_ptr<Signal> signal = std::make_shared<Signal>();
    std::thread thread;

    explicit Writing(std::shared_ptr<Journal> j) : journal(std::move(j)) {
        thread = std::thread([journal = journal, signal = signal] {
            base::thread_name::set("pointer journal");
            for (bool last = false; !last;) {
                {
                    std::unique_lock lock(signal->mutex);
                    last = signal->changed.wait_for(lock, write_every, [&] { return signal->ending; });
                }
                write_out(*journal);
            }
            std::lock_guard lock(signal->mutex);
            signal->ended = true;
            signal->changed.notify_all();
        });
    }

    ~Writing() {
        std::unique_lock lock(signal->mutex);
        signal->ending = true;
        signal->changed.notify_all();
        // A disk that stalls holds the last write, never the Stop: the thread is let go of.
        const bool ended = signal->changed.wait_for(lock, close_limit, [&] { return signal->ended; });
        lock.unlock();
        if (ended) thread.join();
        else thread.detach();
    }
};

}  // namespace

pointer::Keeper keeper(std::shared_ptr<Journal> journal) {
    if (!journal) return {};
    auto writing = std::make_shared<Writing>(journal);
    return [journal, writing](const pointer::Raw& raw, pointer::Instant) { hand_over(*journal, raw); };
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
