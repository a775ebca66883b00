/*
 * Reads a remote JSON notice, decides whether this application shows it, and keeps the ids of
 * dismissed notices in a JSON file. Control runs from fetch through get and parse to for_app,
 * which also receives the ids that dismissed_ids reads. dismiss writes to that same file, so an id
 * recorded there filters the notice out at the next fetch. The overloads with fewer arguments fill
 * in the running application, its site address and the file's place, then call the full ones.
 */
#include "desktop_kit/services/notice.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/files.h"
#include "base/json_read.h"
#include "base/json_write.h"
#include "desktop_kit/foundation/addresses.h"
#include "desktop_kit/foundation/app.h"
#include "desktop_kit/foundation/http.h"
#include "desktop_kit/foundation/maker_folder.h"

namespace desktop_kit::notice {
namespace fs = std::filesystem;
using base::json::Kind;
using base::json::Value;

namespace {

// A member that may be missing or null (none), or a string; false for any other type.
bool optional_string(const Value& object, std::string_view key, std::optional<std::string>& out) {
    const Value* v = object.find(key);
    // Leaving `out` untouched here makes a missing member and a null one read the same: both stay
    // none.
    if (!v || v->kind == Kind::Null) return true;
    if (v->kind != Kind::String) return false;
    out = v->text;
    return true;
}

std::optional<std::vector<std::string>> strings(const Value& v) {
    if (v.kind != Kind::Array) return std::nullopt;
    std::vector<std::string> out;
    for (auto& item : v.items) {
        // One item of another type rejects the whole array: ["a", 1] gives none, not ["a"].
        if (item.kind != Kind::String) return std::nullopt;
        out.push_back(item.text);
    }
    return out;
}

std::string replace_app(std::string_view text, std::string_view name) {
    std::string out;
    for (size_t at = 0;;) {
        size_t hit = text.find("{app}", at);
        // After the last placeholder `hit` is npos, and npos - at is still at least the length
        // that remains, so this takes the rest of the text.
        out.append(text.substr(at, hit - at));
        if (hit == std::string_view::npos) return out;
        out.append(name);
        // Skips the 5 characters of "{app}". In "Get {app} now" the hit is at 4, so the search
        // resumes at 9. It runs over the original text, so a name that itself contains "{app}" is
        // not expanded again.
        at = hit + 5;
    }
}

}  // namespace

std::optional<Notice> parse(std::string_view body) {
    auto json = base::json::parse(body);
    if (!json || json->kind != Kind::Object) return std::nullopt;
    const Value* id = json->find("id");
    const Value* text = json->find("text");
    if (!id || id->kind != Kind::String || !text || text->kind != Kind::String) return std::nullopt;
    Notice n{.id = id->text, .text = text->text};
    if (!optional_string(*json, "link_text", n.link_text) || !optional_string(*json, "url", n.url))
        return std::nullopt;
    if (const Value* apps = json->find("apps"); apps && apps->kind != Kind::Null) {
        n.apps = strings(*apps);
        // Without this test a malformed list would read as none, which means every application.
        if (!n.apps) return std::nullopt;
    }
    return n;
}

std::optional<Notice> get(const app::App* app, std::string url) {
    auto body = http::get_ok(app, std::move(url), "notice", std::chrono::seconds(5));
    if (!body) return std::nullopt;
    return parse(*body);
}

std::optional<Notice> get(std::string url) { return get(app::app(), std::move(url)); }

std::optional<Notice> for_app(Notice notice, std::string_view app_id, std::string_view app_name,
                              const std::vector<std::string>& dismissed) {
    // An empty list differs from none: it contains no id, so the notice is shown by no
    // application.
    if (notice.apps && std::find(notice.apps->begin(), notice.apps->end(), app_id) == notice.apps->end())
        return std::nullopt;
    // Matching is by id alone, so a reworded notice under a dismissed id stays hidden and needs a
    // new id to appear.
    if (std::find(dismissed.begin(), dismissed.end(), notice.id) != dismissed.end()) return std::nullopt;
    notice.text = replace_app(notice.text, app_name);
    return notice;
}

fs::path dismissed_path(const fs::path& config) { return maker_folder::path(config) / "dismissed-notices.json"; }

std::optional<fs::path> dismissed_path() {
    auto maker = maker_folder::path();
    if (!maker) return std::nullopt;
    return *maker / "dismissed-notices.json";
}

std::vector<std::string> dismissed_ids(const fs::path& file) {
    auto text = base::files::read(file);
    // A missing file, broken JSON and a wrong shape all end in an empty list, so the notice is
    // shown rather than held back.
    if (!text) return {};
    auto json = base::json::parse(*text);
    if (!json) return {};
    return strings(*json).value_or(std::vector<std::string>{});
}

std::vector<std::string> dismissed_ids() {
    auto file = dismissed_path();
    return file ? dismissed_ids(*file) : std::vector<std::string>{};
}

void dismiss(std::string_view id, const fs::path& file) {
    auto ids = dismissed_ids(file);
    // An id already present returns before the file is touched; new ones go to the end, which
    // keeps the list oldest first.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
    ids.emplace_back(id);
    std::error_code ec;
    // The error code keeps this from throwing. If the folder can't be made, the write below fails
    // too, and the dismissal is simply not recorded.
    fs::create_directories(file.parent_path(), ec);
    base::json::Writer w(false);
    w.begin_array();
    for (auto& i : ids) w.string(i);
    w.end_array();
    // Whole-file replacement: another app reading at the same moment, or a crash mid-write,
    // never sees a cut list (which would count as empty and bring old notices back).
    (void)base::files::write_atomic(file, w.out);
}

void dismiss(std::string_view id) {
    if (auto file = dismissed_path()) dismiss(id, *file);
}

std::optional<Notice> fetch(const app::App* app, std::string_view site,
                            const std::optional<fs::path>& dismissed_file) {
    // Presence alone counts, so even a value of "0" turns notices off. The null test must come
    // before app->id is used.
    if (std::getenv("DISABLE_UPDATE_CHECK") || !app) return std::nullopt;
    auto notice = get(app, std::string(site) + "/downloads/" + std::string(app->id) + "/notice.json");
    // The general feed is asked when the first gives nothing that parses. A notice of the
    // application's own that for_app then rejects does not lead here. Both requests have their own
    // 5 second limit, so the two together can take about 10.
    if (!notice) notice = get(app, std::string(site) + "/downloads/notice.json");
    if (!notice) return std::nullopt;
    auto dismissed = dismissed_file ? dismissed_ids(*dismissed_file) : std::vector<std::string>{};
    return for_app(std::move(*notice), app->id, app->name, dismissed);
}

std::optional<Notice> fetch() { return fetch(app::app(), addresses::site, dismissed_path()); }

}  // namespace desktop_kit::notice
