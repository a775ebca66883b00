#include "app/shell/pictureless.h"

#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/shell/data_dir.h"
#include "app/shell/recovered_sound.h"
#include "app/shell/take_hold.h"
#include "base/files.h"
#include "capture/pointer_journal.h"

namespace quillora::takes::pictureless {
namespace fs = std::filesystem;

namespace {

// One note a line, a sentence or two each; more than this is no file of ours.
constexpr size_t notes_limit = 1 << 20;

// The notes file is read, changed and written whole under this.
std::mutex notes_mutex;

// What a recording writes in its folder before its first picture, and goes with it.
bool recording_own(std::string_view name) {
    return name == "screen.mov" || name == "events.json" || name == ".recording.lock" ||
           name == quillora_capture::pointer_journal::file_name || name == sound_untaken_name;
}

uintmax_t size_or_zero(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

void remove_quietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// A note is one line: a folder's name may hold a line break.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

void add_note(const fs::path& notes, const std::string& note) {
    std::lock_guard lock(notes_mutex);
    std::string text = base::files::read(notes, notes_limit, base::files::Links::Refuse).value_or("");
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += one_line(note) + '\n';
    // Unwritten, the take is still set aside; only its telling is lost.
    (void)base::files::write_atomic(notes, text);
}

}  // namespace

fs::path notes_file() { return data_dir() / "set-aside-takes"; }

bool no_picture(const fs::path& dir, bool unreadable) {
    const fs::path screen = dir / "screen.mov";
    if (!base::files::is_file(screen) || base::files::is_file(dir / "project.json")) return false;
    std::error_code ec;
    const auto size = fs::file_size(screen, ec);
    if (ec) return false;
    return size == 0 || (unreadable && size <= header_limit);
}

bool set_aside(const fs::path& dir, const fs::path& notes, bool unreadable) {
    if (!no_picture(dir, unreadable) || take_held(dir)) return false;
    auto held = hold_take(dir);
    if (!held) return false;
    // Looked at again while held: a recorder may have begun writing meanwhile.
    if (!no_picture(dir, unreadable)) {
        release_take(dir, std::move(*held));
        return false;
    }
    bool sound = false, others = false;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == "sound.mov" && size_or_zero(it->path()) > 0) sound = true;
        else if (name != "sound.mov" && !recording_own(name)) others = true;
    }
    if (ec) {
        release_take(dir, std::move(*held));
        return false;
    }
    const std::string name = dir.filename().string();
    if (!sound && !others) {
        // Nothing of it can be kept: the folder goes, and its name is free again.
        quillora_capture::pointer_journal::remove(dir);
        for (const char* file : {"screen.mov", "events.json", "sound.mov"}) remove_quietly(dir / file);
        remove_quietly(dir / sound_untaken_name);
        release_take(dir, std::move(*held));
        remove_quietly(dir);
        add_note(notes, "The recording " + name +
                            " was stopped before its first picture, so nothing of it could be kept: its folder was "
                            "removed.");
        return true;
    }
    // Without "screen.mov" the folder is no take; what can be kept stays in it.
    quillora_capture::pointer_journal::remove(dir);
    for (const char* file : {"screen.mov", "events.json"}) remove_quietly(dir / file);
    remove_quietly(dir / sound_untaken_name);
    release_take(dir, std::move(*held));
    add_note(notes, sound ? "The recording " + name +
                                " was stopped before its first picture, so it is no take: its sound is kept in its "
                                "folder as \"sound.mov\"."
                          : "The recording " + name +
                                " was stopped before its first picture, so it is no take: its folder keeps the files "
                                "that were put in it.");
    return true;
}

size_t set_aside_empty(const fs::path& library, const fs::path& notes) {
    size_t count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(library, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // Links left out: a link could lead anywhere.
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
        count += set_aside(it->path(), notes);
    }
    return count;
}

std::vector<std::string> claim_notes(const fs::path& notes) {
    std::vector<std::string> out;
    std::lock_guard lock(notes_mutex);
    auto text = base::files::read(notes, notes_limit, base::files::Links::Refuse);
    if (!text) return out;
    // Whoever removes the file tells what it held.
    std::error_code ec;
    if (!fs::remove(notes, ec)) return out;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        if (auto line = rest.substr(0, end); !line.empty()) out.emplace_back(line);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return out;
}

}  // namespace quillora::takes::pictureless
