#pragma once
// What an app asks of the library when it needs a file (a song for a video, a picture for a
// post) and the library's files that fit, best first with the reason why. Reads items and file
// metadata; writes nothing and keeps nothing between calls.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_kit/library/item.h"

namespace desktop_kit::library::pick {

struct Want {
    std::string title;                             // the picker window's title
    std::vector<Role> wanted_roles;                // most wanted first; empty: any role
    std::vector<std::string> wanted_extensions;    // lower case, no dot; empty: any
    std::vector<std::string> topic;                // words of what the file is for, no repeats
    std::vector<std::filesystem::path> used;       // never offered again
    std::string app;                               // the asking app's id
    std::optional<std::filesystem::path> recording;  // files of its item rank first
    bool many = false;                             // several files may be chosen at once

    bool operator==(const Want&) const = default;

    // All lists empty, no recording, one file at a time.
    static Want create(std::string app, std::string title);
    Want roles(std::vector<Role> roles) &&;
    // Kept lower-cased.
    Want extensions(std::vector<std::string> extensions) &&;
    // The text's topic words appended, each once.
    Want about(std::string_view text) &&;

    // A file input's accept attribute: ".mp3,.m4a"; empty without extensions.
    std::string accept() const;
};

struct Candidate {
    std::filesystem::path path;
    std::string id;   // of the item the file belongs to
    std::string app;  // the item's app
    std::string title;
    std::string detail;  // role label, network and tags
    std::string date;    // the item's day
    std::vector<std::string> links;  // labels of the item's links
    std::optional<std::string_view> reason;  // the headline reason, a constant text
    int32_t score = 0;
    Kind kind = Kind::Video;
    Status status = Status::Planned;
    Role role = Role::Other;

    bool operator==(const Candidate&) const = default;

    // Every white-space-separated piece of the search occurs in the title, detail, app or file
    // name, ignoring case; a blank search matches everything.
    bool matches(std::string_view search) const;
};

// The topic words of a text: lower-cased runs of letters and numbers of three characters or
// more, stop words left out, each once in text order.
std::vector<std::string> words(std::string_view text);

// Every file of the items that fits the want, scored and sorted best first; `now` in seconds
// since 1970. Files that can't be examined are left out.
std::vector<Candidate> candidates(const std::vector<Item>& items, const Want& want, uint64_t now);

}  // namespace desktop_kit::library::pick
