#pragma once
// Remote notices: one short message the maker can put in front of the people using its apps,
// fetched once after start, shown unless dismissed before in any of the maker's apps. The
// texts are plain text, never markup.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_kit::app { struct App; }

namespace desktop_kit::notice {

struct Notice {
    std::string id;
    std::string text;  // "{app}" stands for the application's display name
    std::optional<std::string> link_text;
    std::optional<std::string> url;
    std::optional<std::vector<std::string>> apps;  // none: meant for every application

    bool operator==(const Notice&) const = default;
};

// One JSON object, strictly: "id" and "text" strings, the others strings (an array of them for
// "apps") or null; any other type, a repeated key or trailing text gives none.
std::optional<Notice> parse(std::string_view body);

// The notice at a feed address (2xx answers only, 5 s limit), or none.
std::optional<Notice> get(std::string url);
std::optional<Notice> get(const app::App* app, std::string url);

// The notice with "{app}" in its text replaced by the display name, or none when it is meant
// for other applications or was dismissed.
std::optional<Notice> for_app(Notice notice, std::string_view app_id, std::string_view app_name,
                              const std::vector<std::string>& dismissed);

// "dismissed-notices.json" in the maker's folder; none without a configuration folder.
std::optional<std::filesystem::path> dismissed_path();
std::filesystem::path dismissed_path(const std::filesystem::path& config);

// The dismissed ids, oldest first; empty when the file is missing or not an array of strings.
std::vector<std::string> dismissed_ids();
std::vector<std::string> dismissed_ids(const std::filesystem::path& file);

// Adds the id to the file (compact JSON, creating its folder) unless it is there already.
// Failures leave the file as it was, silently.
void dismiss(std::string_view id);
void dismiss(std::string_view id, const std::filesystem::path& file);

// The notice to show: none when "DISABLE_UPDATE_CHECK" is present or the record is not set;
// else the application's own feed, and only when it gives no notice the general one.
std::optional<Notice> fetch();
std::optional<Notice> fetch(const app::App* app, std::string_view site,
                            const std::optional<std::filesystem::path>& dismissed_file);

}  // namespace desktop_kit::notice
