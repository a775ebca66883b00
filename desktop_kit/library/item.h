#pragma once
// One entry of the media library shared by the maker's apps: a piece of media or writing on its
// way from idea to publication. Each item is one JSON file in the library folder; the other apps
// read and write the same files, so the text is a contract (item_json.h).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_kit/foundation/dates.h"

namespace desktop_kit::library {

// The last two are posts: their status and date belong to the publishing app.
enum class Kind : uint8_t { Video, Audio, Image, Blog, Social };
enum class Role : uint8_t { Source, Video, Clip, Audio, Thumbnail, Image, Captions, Text, Other };
// In order of progress: a later status compares greater.
enum class Status : uint8_t { Planned, Recording, Polishing, Ready, Queued, Posted, Published };

struct File {
    std::filesystem::path path;
    Role role = Role::Other;
    // Paths compare byte for byte: a file written with another spelling is a change.
    bool operator==(const File& o) const { return path.native() == o.path.native() && role == o.role; }
};

// A reference to a piece of work in another app; links are told apart by `target` alone.
struct Link {
    std::string app;
    std::string label;
    std::string target;
    bool operator==(const Link&) const = default;
};

struct Item {
    std::string id;
    std::string app;  // the id of the app that wrote the item
    Kind kind = Kind::Video;
    std::string title;
    Status status = Status::Planned;
    bool manual = false;                       // the status was set by a person
    std::optional<Status> auto_status;         // the status the writing app reported last ("auto")
    std::optional<std::string> network;        // the network of a social post
    std::vector<File> files;
    std::vector<std::string> tags;
    std::vector<Link> links;
    std::string date;  // "%Y-%m-%d" or "%Y-%m-%dT%H:%M", local; not checked on reading
    std::string open;  // what the owning app opens
    std::string notes;
    std::optional<std::string> url;
    uint64_t updated = 0;  // Unix seconds of the last write

    bool operator==(const Item&) const = default;

    // Dated today, updated now, everything else empty.
    static Item create(std::string id, std::string_view app, Kind kind, std::string title, Status status);
    Item with_file(const std::filesystem::path& path, Role role) &&;
    // Every white-space-separated word of the query occurs in the item's title, tags, kind and
    // status labels, network or file names, ignoring case.
    bool matches(std::string_view query) const;
    // The files whose metadata can't be read (moved or deleted), in file order.
    std::vector<File> missing() const;
};

std::string_view key(Kind kind);
std::string_view key(Role role);
std::string_view key(Status status);
std::string_view label(Kind kind);
std::string_view label(Status status);
// "Recording", "Video", "Clip", "Audio", "Thumbnail", "Picture", "Captions", "Text", "File".
std::string_view label(Role role);
inline std::string_view kind_label(Kind kind) { return label(kind); }
inline std::string_view status_label(Status status) { return label(status); }
bool is_post(Kind kind);

// The kind of a file by its extension, any letter case; none for other extensions.
std::optional<Kind> kind_of(const std::filesystem::path& path);
// Exact lower-case keys only.
std::optional<Status> status_from_key(std::string_view text);
std::optional<Kind> kind_from_key(std::string_view text);
std::optional<Role> role_from_key(std::string_view text);

// Whole seconds since the Unix epoch; 0 before it.
uint64_t now();
using dates::day_of;
using dates::today;

// The item's file in the folder: the 64-bit FNV-1a hash of the id in 16 lower-case hex digits.
std::filesystem::path file_of(const std::filesystem::path& folder, std::string_view id);
uint64_t fnv1a(std::string_view bytes);

// The path's bytes as text, each byte that is not UTF-8 shown as U+FFFD.
std::string lossy(const std::filesystem::path& path);

}  // namespace desktop_kit::library
