/*
 * Fetches the update feed, parses it strictly and decides whether it offers a newer version and
 * which build to point to. check obtains the body and hands it to newer_than, which runs read,
 * is_newer and choose in that order and gives up if either of the first two says no. Parsing
 * failures travel up through TRY with a message, but newer_than drops that message, so a broken
 * feed and an up-to-date one look the same to its caller. Nothing is kept between calls; the
 * environment is read afresh on each check.
 */
#include "desktop_kit/updates/update_check.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>

#include "base/json_read.h"
#include "desktop_kit/foundation/addresses.h"
#include "desktop_kit/foundation/app.h"
#include "desktop_kit/foundation/build_target.h"
#include "desktop_kit/foundation/http.h"
#include "desktop_kit/foundation/utf8.h"

namespace desktop_kit::update_check {

using base::json::Kind;
using base::json::Value;

namespace {

// An absent optional member gives an empty string, but a present one of another kind, null
// included, is a failure, so "tag":null refuses the whole feed.
base::Result<std::string> text_member(const Value& object, std::string_view key, bool required) {
    const Value* v = object.find(key);
    if (!v) {
        if (required) return base::fail("The feed has no \"" + std::string(key) + "\".");
        return std::string();
    }
    if (v->kind != Kind::String) return base::fail("The feed's \"" + std::string(key) + "\" is not a string.");
    return v->text;
}

base::Result<Artifact> read_artifact(const Value& v) {
    if (v.kind != Kind::Object) return base::fail("An artifact of the feed is not an object.");
    // Comes before the lookups, since find returns a single member and would hide a second "url".
    if (base::json::has_repeats(v)) return base::fail("An artifact of the feed repeats a key.");
    Artifact a;
    a.url = TRY(text_member(v, "url", true));
    a.sha256 = TRY(text_member(v, "sha256", false));
    return a;
}

// A system's map: a later artifact of the same key replaces the earlier.
base::Result<std::map<std::string, Artifact>> read_system(const Value& v) {
    if (v.kind != Kind::Object) return base::fail("A system of the feed is not an object.");
    std::map<std::string, Artifact> out;
    // keys and items run in parallel. Each entry is checked, so one malformed artifact fails the
    // system and with it the feed, even if a different build would have been chosen.
    for (size_t i = 0; i < v.keys.size(); ++i) out[v.keys[i]] = TRY(read_artifact(v.items[i]));
    return out;
}

// The defaulted comparison goes through the fields in declaration order, so that order must stay:
// 1.10.0 beats 1.9.9 because 10 against 9 settles it before patch is looked at.
struct Version {
    uint32_t major, minor, patch;
    auto operator<=>(const Version&) const = default;
};

std::optional<uint32_t> number(std::string_view piece) {
    // from_chars takes no leading plus, so one is removed here; "++1" still fails.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    uint32_t n = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    // The end test refuses trailing characters, as in "1x"; ec catches a minus sign and values
    // above 4294967295.
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return n;
}

std::optional<Version> parse_version(std::string_view text) {
    while (text.starts_with('v')) text.remove_prefix(1);
    std::array<std::string_view, 3> pieces;
    for (size_t i = 0; i < 3; ++i) {
        size_t dot = text.find('.');
        // The first two pieces must each be followed by a dot, so "0.2" fails at i = 1; the third
        // may end the text.
        if (dot == std::string_view::npos && i < 2) return std::nullopt;
        pieces[i] = text.substr(0, dot);
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    // Splitting at dots comes first, so "1.2.3-rc.1" has the third piece "3-rc", cut here to "3".
    // The cut also takes a leading plus, which leaves "1.2.+3" with an empty patch, while number
    // accepts a plus in the first two pieces.
    pieces[2] = pieces[2].substr(0, pieces[2].find_first_of("-+"));
    if (pieces[2].empty()) return std::nullopt;
    auto major = number(pieces[0]), minor = number(pieces[1]), patch = number(pieces[2]);
    if (!major || !minor || !patch) return std::nullopt;
    return Version{*major, *minor, *patch};
}

}  // namespace

base::Result<LatestJson> read(std::string_view body) {
    // Repeated keys have to survive parsing for has_repeats to find them.
    auto tree = TRY(base::json::parse_keeping_repeats(body));
    if (tree.kind != Kind::Object) return base::fail("The feed is not an object.");
    if (base::json::has_repeats(tree)) return base::fail("The feed repeats a key.");
    LatestJson feed;
    feed.version = TRY(text_member(tree, "version", true));
    feed.tag = TRY(text_member(tree, "tag", false));
    if (const Value* platforms = tree.find("platforms")) {
        if (platforms->kind != Kind::Object) return base::fail("The feed's \"platforms\" is not an object.");
        if (base::json::has_repeats(*platforms)) return base::fail("The feed's \"platforms\" repeats a key.");
        // Only these three systems are read; others are skipped unchecked, and an absent one
        // leaves its map empty.
        if (const Value* v = platforms->find("macos")) feed.platforms.macos = TRY(read_system(*v));
        if (const Value* v = platforms->find("windows")) feed.platforms.windows = TRY(read_system(*v));
        if (const Value* v = platforms->find("linux")) feed.platforms.linux = TRY(read_system(*v));
    }
    return feed;
}

bool is_newer(std::string_view candidate, std::string_view current) {
    auto a = parse_version(candidate), b = parse_version(current);
    return a && b && *a > *b;
}

// The first hit wins, and package kinds are tried before the processor: a linux map with "deb" and
// "x64" gives the "deb" entry without a look at arch.
std::optional<Artifact> choose(const Platforms& platforms, std::string_view os, std::string_view arch) {
    const std::map<std::string, Artifact>* map = nullptr;
    std::vector<std::string_view> kinds;
    if (os == "macos") map = &platforms.macos, kinds = {"dmg"};
    else if (os == "windows") map = &platforms.windows, kinds = {"msi", "exe", "exe_or_msi"};
    else if (os == "linux") map = &platforms.linux, kinds = {"appimage", "deb", "tarball"};
    if (!map) return std::nullopt;
    auto exact = [&](std::string_view key) -> const Artifact* {
        auto it = map->find(std::string(key));
        return it == map->end() ? nullptr : &it->second;
    };
    for (auto kind : kinds)
        if (auto* a = exact(kind)) return *a;
    std::vector<std::string_view> aliases;
    if (arch == "x86_64") aliases = {"x86_64", "amd64", "x64"};
    else if (arch == "aarch64") aliases = {"aarch64", "arm64"};
    // A processor without aliases is matched by its exact name only and takes no part in the
    // substring search.
    if (aliases.empty()) {
        if (auto* a = exact(arch)) return *a;
    } else {
        for (auto alias : aliases)
            if (auto* a = exact(alias)) return *a;
        // Alias order outranks key order: on x86_64, with "linux-arm64" and "linux-x64", the first
        // two aliases match no key and "x64" then finds the second.
        for (auto alias : aliases)
            for (auto& [key, artifact] : *map)
                if (key.find(alias) != std::string::npos) return artifact;
    }
    // A lone "universal" is taken, but next to "intel" on aarch64 neither is, and the caller falls
    // back to the page.
    if (map->size() == 1) return map->begin()->second;
    return std::nullopt;
}

std::optional<UpdateInfo> newer_than(std::string_view body, std::string_view running, std::string_view os,
                                     std::string_view arch, std::string_view page) {
    auto feed = read(body);
    if (!feed || !is_newer(feed->version, running)) return std::nullopt;
    // Starts from the page with an empty digest. Address and digest are replaced together below,
    // so a digest does not end up beside the page.
    UpdateInfo info{feed->version, feed->tag, std::string(page), ""};
    if (auto artifact = choose(feed->platforms, os, arch); artifact && !artifact->url.empty()) {
        info.url = artifact->url + "?src=updater";
        info.sha256 = artifact->sha256;
    }
    return info;
}

std::string feed_url(const app::App& app) {
    // A value that is not valid UTF-8 is passed over for the built-in address, which for the id
    // "quillora" ends in /downloads/quillora/latest/latest.json.
    if (const char* v = std::getenv("ORVANDEL_UPDATE_URL"); v && utf8::valid(v)) return v;
    return std::string(addresses::site) + "/downloads/" + std::string(app.id) + "/latest/latest.json";
}

std::string page_url(const app::App& app) { return std::string(addresses::site) + "/en/apps/" + std::string(app.id); }

std::optional<UpdateInfo> check(const app::App* app) {
    // Both tests come before the request, and the null test must come before app is dereferenced.
    if (std::getenv("DISABLE_UPDATE_CHECK") || !app) return std::nullopt;
    // Whatever body comes back is read as the feed, whatever the status.
    auto answer = http::get(app, feed_url(*app), "updater", std::chrono::seconds(5));
    if (!answer) return std::nullopt;
    return newer_than(answer->body, app->version, build_target::os, build_target::arch, page_url(*app));
}

std::optional<UpdateInfo> check() { return check(app::app()); }

}  // namespace desktop_kit::update_check
