#include "export/ffmpeg/tools.h"

#include <cerrno>
#include <sys/stat.h>

#include "base/files.h"
#include "base/folders.h"
#include "export/common/platform.h"

namespace quillora_export::tools {
namespace fs = std::filesystem;

namespace {
// The public site of current static ffmpeg builds, with a ".sha256" file beside each.
constexpr std::string_view site = "https://ffmpeg.martin-riedl.de";
}  // namespace

fs::path dir(const std::optional<fs::path>& config) {
    return (config ? *config : fs::path(".")) / "Tarnwick" / "tools";
}

fs::path dir() { return dir(base::folders::config()); }

// A job's ffmpeg dies with its job: a killed application or tool server leaves none running.
base::process::Command command(const fs::path& program) {
    return base::process::Command{.argv = {program.string()}, .die_with_parent = true};
}

Download download() {
    auto build = platform::ffmpeg_build();
    http::Config config = http::config();
    config.connect_timeout = std::chrono::seconds(30);
    config.low_speed_bytes = 1;
    config.low_speed_time = std::chrono::seconds(60);
    return {std::string(site), build.os, build.arch, config};
}

std::string download_address(const Download& d) {
    return d.site + "/redirect/latest/" + d.os + "/" + d.arch + "/release/ffmpeg.zip";
}

base::Result<void> install(const fs::path& source, const fs::path& destination) {
    ::chmod(source.c_str(), 0755);  // a failure shows when the program is tried
    auto refuse = [&](const std::string& cause) {
        return base::fail("Could not install " + destination.string() + ": " + cause);
    };
    auto check = command(source);
    check.argv.push_back("-version");
    check.timeout = std::chrono::seconds(30);
    auto ran = base::process::run(check);
    if (!ran) return refuse("it does not run on this computer (" + ran.error().text + ")");
    if (!ran->ok()) return refuse("it does not run on this computer (it " + base::process::describe(*ran) + ")");
    if (::rename(source.c_str(), destination.c_str()) != 0) return refuse(base::files::os_error(errno));
    return {};
}

}  // namespace quillora_export::tools
