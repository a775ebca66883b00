#pragma once
// The maker's update feed: reading it, choosing the build for this machine, comparing versions
// and one check against the feed. It sends one GET per check and writes nothing.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

// GNU C++ predefines `linux` as 1; the feed names a system "linux", and so does its field.
#ifdef linux
#undef linux
#endif

namespace desktop_kit::app { struct App; }

namespace desktop_kit::update_check {

// A newer version than the running one, with the build chosen for this machine.
struct UpdateInfo {
    std::string version;  // the feed's "version", exactly as written
    std::string tag;      // the feed's "tag"; empty when absent
    std::string url;      // the build's download address, or the application's page
    std::string sha256;   // the build's digest as hexadecimal text; empty when no build fits

    bool operator==(const UpdateInfo&) const = default;
};

struct Artifact {
    std::string url;
    std::string sha256;
    bool operator==(const Artifact&) const = default;
};

// Per operating system, the builds by the publisher's keys, in byte order.
struct Platforms {
    std::map<std::string, Artifact> macos, windows, linux;
    bool operator==(const Platforms&) const = default;
};

struct LatestJson {
    std::string version;
    std::string tag;
    Platforms platforms;
    bool operator==(const LatestJson&) const = default;
};

// The feed, or why it is not one.
base::Result<LatestJson> read(std::string_view body);

// True only when both versions parse and the candidate is greater (suffixes after "-" or "+"
// in the third piece play no part).
bool is_newer(std::string_view candidate, std::string_view current);

// The build of `os`/`arch` in the feed, or none.
std::optional<Artifact> choose(const Platforms& platforms, std::string_view os, std::string_view arch);

// Present only when the body is a feed whose version is newer than `running`.
std::optional<UpdateInfo> newer_than(std::string_view body, std::string_view running, std::string_view os,
                                     std::string_view arch, std::string_view page);

// The feed address: ORVANDEL_UPDATE_URL when set, else the maker's. The application's page.
std::string feed_url(const app::App& app);
std::string page_url(const app::App& app);

// One check with the App record, for this build's system and processor. Blocks on the request:
// run it off the UI thread. None when DISABLE_UPDATE_CHECK is present or the record is unset.
std::optional<UpdateInfo> check();
std::optional<UpdateInfo> check(const app::App* app);

}  // namespace desktop_kit::update_check
