/*
 * Supplies what the rest of the library needs around an item: the conversion of enumerations to
 * and from their stored keys, the guess of a media kind from a file name, and the name of the
 * item's own file. Keys and labels sit in arrays parallel to the enumerations, and both directions
 * of the conversion use the same key arrays. The file name is derived from the id alone, so a
 * changed hash would leave existing items unfound.
 */
#include "desktop_kit/library/item.h"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <utility>

#include "base/text.h"

namespace desktop_kit::library {
namespace {

// These arrays are indexed by the numeric value of Kind, Role and Status, so their entries must
// keep the order of the enumerators. The keys are what item files contain; the labels are for
// display only.
constexpr std::array kind_keys{"video", "audio", "image", "blog", "social"};
constexpr std::array kind_labels{"Video", "Audio", "Image", "Blog post", "Social post"};
constexpr std::array role_keys{"source", "video", "clip", "audio", "thumbnail", "image", "captions", "text", "other"};
constexpr std::array role_labels{"Recording", "Video", "Clip", "Audio", "Thumbnail", "Picture", "Captions", "Text", "File"};
constexpr std::array status_keys{"planned", "recording", "polishing", "ready", "queued", "posted", "published"};
constexpr std::array status_labels{"Planned", "Recording", "Polishing", "Ready", "Queued", "Posted", "Published"};

// The position of the match becomes the enumerator: "ready" is entry 3 of status_keys and so gives
// Status::Ready.
template <class E, size_t N>
std::optional<E> from_key(const std::array<const char*, N>& keys, std::string_view text) {
    for (size_t i = 0; i < N; ++i)
        if (text == keys[i]) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace

std::string_view key(Kind kind) { return kind_keys[static_cast<size_t>(kind)]; }
std::string_view key(Role role) { return role_keys[static_cast<size_t>(role)]; }
std::string_view key(Status status) { return status_keys[static_cast<size_t>(status)]; }
std::string_view label(Kind kind) { return kind_labels[static_cast<size_t>(kind)]; }
std::string_view label(Status status) { return status_labels[static_cast<size_t>(status)]; }
std::string_view label(Role role) { return role_labels[static_cast<size_t>(role)]; }
bool is_post(Kind kind) { return kind == Kind::Blog || kind == Kind::Social; }

std::optional<Status> status_from_key(std::string_view text) { return from_key<Status>(status_keys, text); }
std::optional<Kind> kind_from_key(std::string_view text) { return from_key<Kind>(kind_keys, text); }
std::optional<Role> role_from_key(std::string_view text) { return from_key<Role>(role_keys, text); }

std::optional<Kind> kind_of(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    const size_t dot = name.rfind('.');
    // A name whose only dot is its first character (".mp3") has no extension.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    // Only the part after the last dot counts: "a.tar.MP4" gives "MP4", and "clip." gives an empty
    // text that matches no list below.
    std::string_view ext = std::string_view(name).substr(dot + 1);
    std::string lower;
    for (char c : ext) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;  // no known extension is
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (auto e : {"mp4", "mov", "m4v", "mkv", "webm", "gif"})
        if (lower == e) return Kind::Video;
    for (auto e : {"mp3", "wav", "m4a", "aac", "ogg", "flac", "opus"})
        if (lower == e) return Kind::Audio;
    for (auto e : {"png", "jpg", "jpeg", "webp", "heic"})
        if (lower == e) return Kind::Image;
    return std::nullopt;
}

uint64_t now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

Item Item::create(std::string id, std::string_view app, Kind kind, std::string title, Status status) {
    Item item;
    item.id = std::move(id);
    item.app = std::string(app);
    item.kind = kind;
    item.title = std::move(title);
    item.status = status;
    item.date = today();
    item.updated = now();
    return item;
}

std::vector<File> Item::missing() const {
    std::vector<File> out;
    for (const File& f : files) {
        struct stat st;
        // stat follows symbolic links, so a link whose target is gone counts as missing too.
        if (::stat(f.path.c_str(), &st) != 0) out.push_back(f);
    }
    return out;
}

// Callable only on a temporary or a moved item, so it can be chained onto create without copying
// the item.
Item Item::with_file(const std::filesystem::path& path, Role role) && {
    files.push_back(File{path, role});
    return std::move(*this);
}

uint64_t fnv1a(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    // The unsigned type matters: a signed char would sign-extend bytes from 0x80 up and change the
    // hash, and with it the file name.
    for (unsigned char c : bytes) {
        h ^= c;
        // Overflow wraps modulo 2^64, which the algorithm relies on.
        h *= 0x100000001b3ull;
    }
    return h;
}

std::filesystem::path file_of(const std::filesystem::path& folder, std::string_view id) {
    // Needs 22 characters: 16 digits, ".json" and the terminating null.
    char name[32];
    snprintf(name, sizeof name, "%016llx.json", static_cast<unsigned long long>(fnv1a(id)));
    return folder / name;
}

std::string lossy(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        const size_t start = at;
        // A bad byte reads as U+FFFD; a good sequence is copied as it is.
        if (base::text::next(bytes, at) == U'\uFFFD') out += "\uFFFD";
        else out.append(bytes, start, at - start);
    }
    return out;
}

}  // namespace desktop_kit::library
