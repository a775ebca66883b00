#pragma once
// The application replacing itself with a newer build: download, digest check, the new
// executable staged beside the running one, and a detached script that swaps them once this
// process has ended and starts the new version. A record file tells the next start whether the
// swap took place.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "desktop_kit/updates/update_check.h"

namespace desktop_kit::app { struct App; }

namespace desktop_kit::self_update {

struct Stage {
    enum class Kind : uint8_t {
        Downloading,  // `bytes` of the download written so far
        Checking,     // the download is complete and its digest is being computed
        Installing,   // the new build is in place and the swap is being started
    };
    Kind kind = Kind::Downloading;
    uint64_t bytes = 0;

    bool operator==(const Stage&) const = default;
};

// What the swap script moves: the staged copy into `dest`; `old` is the running executable.
struct Swap {
    std::filesystem::path staged, dest, old;
    bool operator==(const Swap&) const = default;
};

// Called on the installing thread with each stage reached.
using Reporter = std::function<void(Stage)>;

// Where an install runs; tests point it at copies in temporary folders.
struct Setup {
    std::optional<std::filesystem::path> executable;  // none: this process's own
    std::optional<std::filesystem::path> temporary;   // none: the system's temporary folder
    std::optional<std::filesystem::path> record;      // none: `record_file()`
    int wait_count = 300;                             // the script's 0.2 s waits for this process to end
    const app::App* app = nullptr;                    // none: the process's record
};

// Whether `install` may be offered: a digest, an https address and a replaceable executable.
bool installable(const update_check::UpdateInfo& info);
bool installable(const update_check::UpdateInfo& info, const Setup& setup);

// The running executable when an archive from `url` can replace it: a ".tar.gz" name, and an
// executable of ours in a folder we may write.
std::optional<std::filesystem::path> target(std::string_view url);
std::optional<std::filesystem::path> target(std::string_view url, const Setup& setup);

// The name to download the address under; "update" when its last piece is unusable.
std::string file_name(std::string_view url);

// True when a probe file can be made in `folder` and it has the same owner as `executable`.
bool owned_by_me(const std::filesystem::path& executable, const std::filesystem::path& folder);

// The signing team of a build; no build here is signed, so none.
std::optional<std::string> team_of(const std::filesystem::path& build);

// Runs the command to its end with its input closed: its error output, trimmed, or the exit
// status in words, when it fails.
base::Result<void> run(std::vector<std::string> argv);

// The file's digest as 64 lower-case hexadecimal digits, read in pieces.
base::Result<std::string> sha256(const std::filesystem::path& file);

// The configuration folder's "orvandel/updates/{id}.txt"; none before the App record is set.
std::optional<std::filesystem::path> record_file();

// The previous install's failure, read once: the record file is removed.
std::optional<std::string> last_failure();
std::optional<std::string> last_failure(const std::filesystem::path& record, const app::App* app);

// Downloads, checks and stages the new version and starts the swap script. Blocks for
// minutes: never on the UI thread. On success the caller ends the process at once.
base::Result<void> install(const update_check::UpdateInfo& info, const Reporter& report);
base::Result<void> install(const update_check::UpdateInfo& info, const Reporter& report, const Setup& setup);

// The work folder's name: "{id}-update-{version}" with every character but letters, digits,
// ".", "_", "+" and "-" made "_", so a feed's version can't reach outside the temporary folder.
std::string work_name(std::string_view id, std::string_view version);

// The swap script (POSIX sh) and its start, detached in a session of its own, not waited for.
// Parameters: pid staged dest old dir record wait_count.
const std::string& swap_script();
base::Result<void> start_swap(const Swap& swap, const std::filesystem::path& dir, const std::filesystem::path& record,
                              int pid, int wait_count);

}  // namespace desktop_kit::self_update
