#pragma once
// The maker's update feed: what a check that found a newer version hands to the banners.
#include <string>

namespace desktop_kit::update_check {

// A newer version than the running one, with the build chosen for this machine.
struct UpdateInfo {
    std::string version;  // the feed's "version", exactly as written
    std::string tag;      // the feed's "tag"; empty when absent
    std::string url;      // the build's download address, or the application's page
    std::string sha256;   // the build's digest as hexadecimal text; empty when no build fits

    bool operator==(const UpdateInfo&) const = default;
};

}  // namespace desktop_kit::update_check
