#include <cerrno>
#include <climits>
#include <cstdint>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "base/file_lock.h"
#include "base/files.h"
#include "base/sha256.h"
#include "base/text.h"
#include "desktop_kit/foundation/utf8.h"
#include "export/common/out_file.h"
#include "export/ffmpeg/tools.h"

namespace quillora_export::tools {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view cancelled_text = "cancelled";

bool runnable(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

// Holds an exclusive lock on a file in the tools folder while it lives, so two downloads into
// the same folder (an export and a transcription, or the tool server and the application)
// never write the same files at once.
struct FolderLock {
    int fd = -1;
    FolderLock() = default;
    FolderLock(FolderLock&& o) noexcept : fd(o.fd) { o.fd = -1; }
    ~FolderLock() {
        if (fd >= 0) ::close(fd);  // closing releases the lock
    }
};

// Waits for the lock, asking `cancel` meanwhile. Where the file system has no locks, the
// per-process file names still keep two downloads apart.
base::Result<FolderLock> lock_folder(const fs::path& folder, const ShouldCancel& cancel) {
    fs::path file = folder / "download.lock";
    FolderLock lock;
    auto opened = TRY(base::file_lock::open(file));
    lock.fd = std::exchange(opened.fd, -1);
    while (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return lock;
        if (cancel && cancel()) return base::fail(std::string(cancelled_text));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lock;
}

bool visible_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (!((c >= 0x20 && c < 0x7F) || c == '\t')) return false;
    return true;
}

// The asked address up to, not including, its third "/": its scheme and host.
std::string_view origin(std::string_view address) {
    size_t at = 0;
    for (int slash = 0; slash < 3; ++slash) {
        at = address.find('/', at);
        if (at == std::string_view::npos) return address;
        if (slash < 2) ++at;
    }
    return address.substr(0, at);
}

// A decimal number above 0 with an optional leading "+"; anything else leaves the size open.
std::optional<uint64_t> content_length(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    std::string_view digits = *header;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (UINT64_MAX - static_cast<uint64_t>(c - '0')) / 10) return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value == 0) return std::nullopt;
    return value;
}

std::string last_segment(std::string_view address) {
    size_t slash = address.rfind('/');
    return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

void remove_quietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

// The process id in "{name}.{pid}.part" or "ffmpeg.{pid}.unzipped", or none.
std::optional<pid_t> download_writer(std::string_view name) {
    if (name.ends_with(".part")) name.remove_suffix(5);
    else if (name.starts_with("ffmpeg.") && name.ends_with(".unzipped")) name.remove_suffix(9);
    else return std::nullopt;
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size() || name.size() - dot > 11) return std::nullopt;
    long long pid = 0;
    for (char c : name.substr(dot + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    if (pid <= 0 || pid > INT32_MAX) return std::nullopt;
    return static_cast<pid_t>(pid);
}

// What downloads that were killed left in the folder: an archive and an unpacked program
// each, gigabytes at worst, that nobody would ever finish or remove.
void remove_dead_downloads(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (auto pid = download_writer(it->path().filename().native()); pid && base::files::process_gone(*pid))
            remove_quietly(it->path());
}

// The asked address's redirect target, completed with its scheme and host when it is a path.
base::Result<std::string> locate(const std::string& address, const http::Config& shared, const ShouldCancel& cancel) {
    http::Config config = shared;
    config.follow_redirects = false;
    bool cancelled = false;
    // Only the head matters; a page that comes with the redirect is read and dropped.
    http::Receiver receiver{
        .piece = [](std::string_view) { return true; },
        .stop = [&] { return cancelled = cancel && cancel(); },
    };
    auto answer = http::perform(http::agent(config), {.url = address}, receiver);
    if (cancelled) return base::fail(std::string(cancelled_text));
    if (!answer) return base::fail("Could not reach " + address + ": " + http::describe(answer.error()));
    auto location = answer->header("location");
    if (!location || location->empty() || !visible_ascii(*location))
        return base::fail(address + " didn't redirect to a download");
    if (location->starts_with('/')) return std::string(origin(address)) + "/" + location->substr(1);
    return *location;
}

}  // namespace

std::optional<std::string> published_checksum(std::string_view text) {
    for (auto word : base::text::split_white(text)) {
        if (word.size() != 64) continue;
        bool hex = true;
        for (char c : word) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        if (!hex) continue;
        std::string lower(word);
        for (char& c : lower)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
    return std::nullopt;
}

base::Result<fs::path> fetch_verified(const std::string& url, const fs::path& folder, const http::Config& config,
                                      const OnProgress& progress, const ShouldCancel& cancel) {
    bool cancelled = false;
    auto ask_cancel = [&] { return cancelled = cancelled || (cancel && cancel()); };

    std::string checksum_url = url + ".sha256";
    auto published = http::send(http::agent(config), {.url = checksum_url}, 1 << 20, ask_cancel);
    if (cancelled) return base::fail(std::string(cancelled_text));
    if (!published)
        return base::fail("Could not download " + checksum_url + ": " + http::describe(published.error()));
    if (!desktop_kit::utf8::valid(published->body))
        return base::fail("Could not download " + checksum_url + ": the checksum file is not text");
    auto expected = published_checksum(published->body);
    if (!expected) return base::fail("No checksum published for ffmpeg");

    const std::string file_name = last_segment(url);
    // Named for this process, so that even where locks don't work two downloads never share a file.
    const fs::path part = folder / (file_name + "." + std::to_string(::getpid()) + ".part");
    std::optional<out_file::OutFile> out;
    std::optional<uint64_t> size;
    uint64_t received = 0;
    base::sha256::Hasher hasher;
    std::optional<std::string> failure;

    http::Receiver receiver{
        .head =
            [&](const http::Head& head) {
                size = content_length(head.header("content-length"));
                auto created = out_file::create(part, 0644);
                if (!created) {
                    failure = created.error().text;
                    return false;
                }
                out.emplace(std::move(*created));
                return true;
            },
        .piece =
            [&](std::string_view piece) {
                base::sha256::update(hasher, piece);
                if (auto wrote = out_file::write(*out, piece); !wrote) {
                    failure = wrote.error().text;
                    return false;
                }
                received += piece.size();
                if (size && progress) {
                    double fraction = static_cast<double>(received) / static_cast<double>(*size);
                    progress(std::min(static_cast<float>(fraction), 1.0f));
                }
                return true;
            },
        .stop = ask_cancel,
    };
    auto fail = [&](std::string message) -> base::Result<fs::path> {
        out.reset();
        remove_quietly(part);
        return base::fail(std::move(message));
    };

    auto head = http::perform(http::agent(config), {.url = url}, receiver);
    if (cancelled) return fail(std::string(cancelled_text));
    if (failure) return fail("Could not download " + url + ": " + *failure);
    if (!head) return fail("Could not download " + url + ": " + http::describe(head.error()));
    if (auto closed = out_file::close(*out); !closed)
        return fail("Could not download " + url + ": " + closed.error().text);
    if (base::sha256::hex_digest(hasher) != *expected)
        return fail(file_name + " didn't match its published checksum; try again");
    return part;
}

base::Result<fs::path> ensure_ffmpeg(const fs::path& folder, const Download& download, const OnProgress& progress,
                                     const ShouldCancel& cancel) {
    const fs::path installed = folder / "ffmpeg";
    if (runnable(installed)) return installed;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return base::fail("Could not create " + folder.string() + ": " + ec.message());

    auto lock = TRY(lock_folder(folder, cancel));
    // Under the lock no download of ours is half done, so only a dead one's files are here.
    remove_dead_downloads(folder);
    // Whoever held the lock before us may have installed it meanwhile.
    if (runnable(installed)) return installed;

    std::string archive_url = TRY(locate(download_address(download), download.http, cancel));
    fs::path part = TRY(fetch_verified(archive_url, folder, download.http, progress, cancel));

    const fs::path unzipped = folder / ("ffmpeg." + std::to_string(::getpid()) + ".unzipped");
    auto unpacked = unzip_one(part, "ffmpeg", unzipped);
    remove_quietly(part);
    if (!unpacked) {
        remove_quietly(unzipped);
        return std::unexpected(unpacked.error());
    }
    if (auto done = install(unzipped, installed); !done) {
        remove_quietly(unzipped);
        return std::unexpected(done.error());
    }
    return installed;
}

base::Result<fs::path> ensure_ffmpeg(const fs::path& folder, const OnProgress& progress, const ShouldCancel& cancel) {
    return ensure_ffmpeg(folder, download(), progress, cancel);
}

}  // namespace quillora_export::tools
