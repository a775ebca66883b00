/*
 * Replaces the running executable with a downloaded build, up to the point where a detached shell
 * script does the final rename. Both installable and install go through target, so an offer and
 * the install judge the executable by the same rules. install works in a fixed order: work folder,
 * download, digest, unpacking, staging, record, script; the archive isn't opened until its digest
 * has matched. The record file links this process to the next start: install writes the version
 * there, the script may append a reason, and last_failure reads and removes it.
 */
#include "desktop_kit/updates/self_update.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/files.h"
#include "base/process.h"
#include "base/sha256.h"
#include "base/text.h"
#include "desktop_kit/foundation/app.h"
#include "desktop_kit/foundation/maker_folder.h"
#include "desktop_kit/services/browser.h"
#include "desktop_kit/updates/self_update_platform.h"

namespace desktop_kit::self_update {

namespace fs = std::filesystem;

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    // Keeps text[i] in range below. The casts to unsigned char matter too: std::tolower is
    // undefined for negative char values.
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The size test turns the prefix match into equality; without it a published "ab", or an empty
// digest, would match any file whose digest begins that way.
bool same_digest(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_with_nocase(a, b); }

void remove_all_quietly(const fs::path& path) {
    // The error_code overload drops a failure instead of throwing, so this can be called on error
    // paths. A path that doesn't exist is no error.
    std::error_code ec;
    fs::remove_all(path, ec);
}

// A fresh work folder of ours with mode 0700. Something already there must be a real folder
// of ours (not a link, not another account's): in the shared temporary folder another account
// could make it first and swap the download after the digest check.
base::Result<void> make_work_folder(const fs::path& work) {
    auto refuse = [&](std::string why) { return base::fail("couldn't make " + work.string() + ": " + why); };
    struct stat st {};
    // lstat looks at the link itself, where stat would describe the folder it points to. When
    // lstat fails the code goes on, and mkdir below reports what is wrong.
    if (::lstat(work.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return refuse("it is a symbolic link");
        if (!S_ISDIR(st.st_mode)) return refuse("it is not a folder");
        if (st.st_uid != ::geteuid()) return refuse("it belongs to another account");
        // Clears what an earlier attempt at the same version left, so the mkdir below can succeed.
        remove_all_quietly(work);
    }
    std::error_code ec;
    fs::create_directories(work.parent_path(), ec);
    // mkdir fails if the name already exists, even as a link, so success means this call made the
    // folder. create_directories wouldn't tell the two apart; it serves only the parent, whose
    // error shows up here.
    if (::mkdir(work.c_str(), 0700) != 0) return refuse(base::files::os_error(errno));
    if (::lstat(work.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return refuse("it changed while it was made");
    // The umask can take bits away from the mode given to mkdir: with 0277 the folder would come
    // out as 0500, and nothing could be written into it.
    if ((st.st_mode & 0777) != 0700 && ::chmod(work.c_str(), 0700) != 0) return refuse(base::files::os_error(errno));
    return {};
}

std::string curl_failure(std::string_view error) {
    // "curl: (22) The requested URL returned error: 404" becomes "the download failed ((22) The
    // requested URL returned error: 404)".
    std::string_view rest = base::text::trim(error);
    while (rest.starts_with("curl: ")) rest.remove_prefix(6);
    if (rest.empty()) return "the download failed";
    return "the download failed (" + std::string(rest) + ")";
}

// Downloads with curl, reporting the size written every 200 ms.
base::Result<void> download(const app::App& app, const std::string& url, const fs::path& to, const Reporter& report) {
    base::process::Command curl;
    // --proto and --proto-redir hold both the first address and the redirects followed by
    // --location to https. --fail makes an HTTP error end curl with a failure instead of saving
    // the error page as the archive.
    curl.argv = {"curl", "--fail", "--silent", "--show-error", "--location", "--proto", "=https", "--proto-redir",
                 "=https", "--retry", "2", "--connect-timeout", "15", "--user-agent",
                 std::string(app.id) + "/" + std::string(app.version) + " (update)", "--output", to.string(), "--url",
                 url};
    curl.output = base::process::Out::Null;
    curl.error = base::process::Out::Collect;
    auto child = base::process::spawn(curl);
    if (!child) return base::fail("couldn't start curl: " + child.error().text);
    std::atomic<bool> ended = false;
    // Only a placeholder, as Result needs a value. The waiter thread writes it before setting
    // ended, and this thread reads it after the join, so it needs no lock.
    base::Result<base::process::Finished> finished = base::fail("");
    // The blocking wait sits in a thread of its own so that report can be called from the
    // installing thread while curl runs.
    std::thread waiter([&, child = std::move(*child)]() mutable {
        finished = base::process::wait(child);
        ended = true;
    });
    while (!ended) {
        report(Stage{Stage::Kind::Downloading, base::files::size_of(to)});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    waiter.join();
    if (!finished) return std::unexpected(finished.error());
    // Here curl did start but ended badly; its collected error output gives the reason.
    if (!finished->ok()) return base::fail(curl_failure(finished->error));
    return {};
}

// Steps between the unpacked archive and the staged copy; the caller detaches either way.
base::Result<Swap> stage_new(const fs::path& mount, const fs::path& running) {
    if (!running.has_parent_path() || running.filename().empty()) return base::fail("the app has no folder");
    // Only the running executable's own name: the swap then renames the new one over it and
    // never deletes it first.
    auto app = platform::find_app(mount, running.filename());
    if (!app) return base::fail("the archive holds no app");
    // Staging in the executable's own folder keeps the later mv a rename within one file system.
    // For /home/a/apps/quillora the copy is /home/a/apps/.quillora.update.
    fs::path folder = running.parent_path();
    std::string name = running.filename().string();
    // dest and old are the same path here, so the script's separate removal of old doesn't apply.
    Swap swap{folder / ("." + name + ".update"), running, running};
    // platform::copy opens its target with O_EXCL, so a staged file left by an earlier try would
    // make it fail.
    remove_all_quietly(swap.staged);
    if (auto copied = platform::copy(*app, swap.staged); !copied)
        return base::fail("couldn't copy the new version (" + copied.error().text + ")");
    // Signature check: only when the running build is signed, which no build here is.
    if (auto team = team_of(running)) {
        auto other = team_of(swap.staged);
        if (!other || *other != *team) {
            remove_all_quietly(swap.staged);
            return base::fail("the new version is signed by someone else");
        }
    }
    // From here the caller must dispose of the staged file: install removes it if the script can't
    // start, otherwise the script moves or deletes it.
    return swap;
}

}  // namespace

std::string file_name(std::string_view url) {
    // The query goes first, or a slash inside it would be taken for the last one:
    // "q.tar.gz?from=a/b" would give "b".
    url = url.substr(0, url.find_first_of("?#"));
    auto slash = url.rfind('/');
    std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
    // What passes is one path component without a leading dot, so joining it to the work folder
    // can't lead out through "..". The fallback "update" has no .tar.gz ending, so target turns
    // such an address down.
    if (last.empty() || last.starts_with('.') || last.find_first_of(":\\") != std::string_view::npos) return "update";
    return std::string(last);
}

// Compares the executable's owner with the owner of a file made just now. Making that file also
// shows that the folder can be written, which the staging and the rename need.
bool owned_by_me(const fs::path& executable, const fs::path& folder) {
    fs::path probe = folder / (".update-probe-" + std::to_string(::getpid()));
    // O_NOFOLLOW makes the open fail on a link at the probe's name, so O_TRUNC can't empty the
    // file behind it.
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    std::optional<uid_t> probe_owner;
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0) probe_owner = st.st_uid;
        ::close(fd);
    }
    ::unlink(probe.c_str());
    struct stat st {};
    // No owner means that the probe couldn't be opened or examined.
    if (!probe_owner || ::stat(executable.c_str(), &st) != 0) return false;
    return st.st_uid == *probe_owner;
}

std::optional<fs::path> target(std::string_view url, const Setup& setup) {
    // The name test comes first because it touches no file, while replaceable below writes a probe
    // into the folder.
    if (!platform::update_name(file_name(url))) return std::nullopt;
    std::optional<fs::path> executable = setup.executable;
    if (executable) {
        std::error_code ec;
        // Resolves links so that the swap renames over the real file and not over a link to it. A
        // path that doesn't exist gives an error, hence no target.
        executable = fs::canonical(*executable, ec);
        if (ec) return std::nullopt;
    } else {
        executable = platform::running_executable();
    }
    if (!executable || !executable->has_parent_path()) return std::nullopt;
    if (!platform::replaceable(*executable, executable->parent_path())) return std::nullopt;
    return executable;
}

std::optional<fs::path> target(std::string_view url) { return target(url, Setup{}); }

bool installable(const update_check::UpdateInfo& info, const Setup& setup) {
    // The string tests run before target, which goes to the disk. Only the digest's presence is
    // tested; its value is compared in install.
    return !info.sha256.empty() && browser::is_web_url(info.url) && starts_with_nocase(info.url, "https://") &&
           target(info.url, setup).has_value();
}

bool installable(const update_check::UpdateInfo& info) { return installable(info, Setup{}); }

base::Result<void> run(std::vector<std::string> argv) {
    base::process::Command command;
    command.argv = std::move(argv);
    auto finished = base::process::run(command);
    // An error here means the command couldn't be run at all; one that ran and failed arrives as a
    // value whose ok() is false.
    if (!finished) return std::unexpected(finished.error());
    if (finished->ok()) return {};
    std::string_view error = base::text::trim(finished->error);
    if (!error.empty()) return base::fail(std::string(error));
    return base::fail(base::process::describe(*finished));
}

base::Result<std::string> sha256(const fs::path& file) { return base::sha256::file(file); }

std::optional<fs::path> record_file() {
    const app::App* app = app::app();
    auto maker = maker_folder::path();
    if (!app || !maker) return std::nullopt;
    // Named by the app's id, so that apps sharing the maker folder keep separate records.
    return *maker / "updates" / (std::string(app->id) + ".txt");
}

std::optional<std::string> last_failure(const fs::path& record, const app::App* app) {
    auto text = base::files::read(record, 1 << 16);
    if (!text) return std::nullopt;
    std::error_code ec;
    // Removed before its content is judged, so a record left by an update that worked, or one that
    // can't be read as a version, goes away too.
    fs::remove(record, ec);
    if (!app) return std::nullopt;
    std::vector<std::string_view> lines;
    std::string_view rest = *text;
    // Keeps the trimmed lines that aren't empty: "\n  0.1.65  \n\n  why  \n" gives "0.1.65" and
    // "why". Without a final newline, substr(0, npos) takes the rest.
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        auto line = base::text::trim(rest.substr(0, nl));
        if (!line.empty()) lines.push_back(line);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    // The first line is the version install was aiming for. If it isn't newer than the running
    // one, the swap took place and there is no failure to tell.
    if (lines.empty() || !update_check::is_newer(lines[0], app->version)) return std::nullopt;
    if (lines.size() > 1) return std::string(lines[1]);
    // Still the old version and no reason from the script: it didn't get as far as swapping or
    // reporting.
    return "the update didn't finish after the app quit";
}

std::optional<std::string> last_failure() {
    auto record = record_file();
    if (!record) return std::nullopt;
    return last_failure(*record, app::app());
}

std::string work_name(std::string_view id, std::string_view version) {
    std::string name = std::string(id) + "-update-" + std::string(version);
    // Dots stay, so ".." can appear inside the name, but with every "/" replaced the result is a
    // single path component.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '+' && c != '-') c = '_';
    return name;
}

base::Result<void> install(const update_check::UpdateInfo& info, const Reporter& report, const Setup& setup) {
    // Asked again because an earlier installable may be out of date. Its other tests have
    // counterparts below: curl refuses anything but https, and an empty digest matches no file.
    auto running = target(info.url, setup);
    if (!running) return base::fail("this copy can't update itself");
    const app::App* app = setup.app ? setup.app : app::app();
    if (!app) return base::fail("the app isn't named");

    std::error_code ec;
    fs::path temporary = setup.temporary ? *setup.temporary : fs::temp_directory_path(ec);
    if (ec) temporary = "/tmp";
    fs::path work = temporary / work_name(app->id, info.version);
    // A refusal returns before `failed` exists, so a folder or link that isn't ours is left in
    // place.
    TRY_VOID(make_work_folder(work));
    fs::path downloaded = work / file_name(info.url);

    auto failed = [&](base::Error error) -> base::Result<void> {
        remove_all_quietly(work);
        return std::unexpected(std::move(error));
    };
    report(Stage{Stage::Kind::Downloading, 0});
    if (auto got = download(*app, info.url, downloaded, report); !got) return failed(got.error());

    report(Stage{Stage::Kind::Checking, 0});
    auto digest = sha256(downloaded);
    if (!digest) return failed({"couldn't read the download: " + digest.error().text});
    // The published digest may carry blanks around it and upper-case digits.
    if (!same_digest(*digest, base::text::trim(info.sha256)))
        return failed({"the download doesn't match the published digest"});

    fs::path mount = work / "mount";
    fs::create_directories(mount, ec);
    if (ec) return failed({ec.message()});
    // Held in a variable instead of returned at once, so that detach runs whether opening and
    // staging worked or not.
    base::Result<Swap> swap = base::fail("");
    if (auto opened = platform::attach(downloaded, mount); !opened)
        swap = base::fail("couldn't open the archive (" + opened.error().text + ")");
    else
        swap = stage_new(mount, *running);
    platform::detach(mount);
    fs::remove(downloaded, ec);
    if (!swap) return failed(swap.error());

    report(Stage{Stage::Kind::Installing, 0});
    // Gives the script somewhere to append its reason when no record can be written. It lies in
    // the work folder, which the script deletes at its end, so that reason isn't kept.
    fs::path record_path = work / "result";
    std::optional<fs::path> record = setup.record ? setup.record : record_file();  // NOLINT
    bool recorded = false;
    if (record) {
        fs::create_directories(record->parent_path(), ec);
        // Written before the script starts, since the script only appends. If the swap never
        // happens, the version alone lets last_failure notice.
        if (base::files::write_atomic(*record, info.version + "\n")) {
            record_path = *record;
            recorded = true;
        }
    }
    if (auto started = start_swap(*swap, work, record_path, static_cast<int>(::getpid()), setup.wait_count); !started) {
        remove_all_quietly(swap->staged);
        // Only a record written by this call is taken back; left there, it would make the next
        // start report an unfinished update.
        if (recorded) fs::remove(*record, ec);
        return base::fail("couldn't start the install (" + started.error().text + ")");
    }
    return {};
}

base::Result<void> install(const update_check::UpdateInfo& info, const Reporter& report) {
    return install(info, report, Setup{});
}

// The script polls with kill -0, which tests for the process without signalling it, and with 300
// tries of 0.2 s waits about 60 s before going on regardless. It keeps the old executable under
// the aside name, renames staged over dest, and then drops the aside copy. If the rename fails, it
// restores dest from the aside copy should dest be missing, deletes the staged file and appends
// the reason to the record. Either way it removes the work folder and starts dest.
const std::string& swap_script() {
    // Paths arrive only as parameters and every expansion is quoted. The old executable stays
    // linked at the aside path until the rename of staged over dest, one step in one folder,
    // has taken place, so dest is never missing.
    static const std::string script = R"sh(pid=$1 staged=$2 dest=$3 old=$4 dir=$5 record=$6 tries=${7:-300}
while [ "$tries" -gt 0 ] && kill -0 "$pid" 2>/dev/null; do
  sleep 0.2
  tries=$((tries - 1))
done
aside="$dest.replaced-$$"
if [ -e "$dest" ] || [ -L "$dest" ]; then ln -f -- "$dest" "$aside" 2>/dev/null || cp -p -- "$dest" "$aside"; fi
if mv -f -T -- "$staged" "$dest"; then
  rm -rf -- "$aside"
  if [ "$old" != "$dest" ]; then rm -rf -- "$old"; fi
else
  if [ -e "$dest" ] || [ -L "$dest" ]; then rm -f -- "$aside"
  elif [ -e "$aside" ] || [ -L "$aside" ]; then mv -f -T -- "$aside" "$dest"; fi
  rm -rf -- "$staged"
  printf '%s\n' "the new version couldn't take the old one's place" >> "$record"
fi
rm -rf -- "$dir"
"$dest" </dev/null >/dev/null 2>&1 &
)sh";
    return script;
}

base::Result<void> start_swap(const Swap& swap, const fs::path& dir, const fs::path& record, int pid, int wait_count) {
    // The "sh" after the script text becomes $0, which makes the pid $1 and wait_count $7.
    std::vector<std::string> args = {"/bin/sh", "-c", swap_script(), "sh", std::to_string(pid), swap.staged.string(),
                                     swap.dest.string(), swap.old.string(), dir.string(), record.string(),
                                     std::to_string(wait_count)};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args mustn't change before execv. They are
    // built before the fork because a child forked from a threaded process should avoid
    // allocating.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int report[2];
    // The pipe carries an exec failure back. Being close-on-exec, its write end closes when execv
    // succeeds and the read below gets 0 bytes; a failed execv writes its errno there.
    if (::pipe2(report, O_CLOEXEC) != 0) return base::fail(base::files::os_error(errno));
    // Twice forked: the script leads a session of its own, and no one here has to reap it.
    pid_t middle = ::fork();
    if (middle < 0) {
        // Saved first, as the close calls may overwrite errno.
        int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return base::fail(base::files::os_error(err));
    }
    if (middle == 0) {
        ::setsid();
        // The middle process leaves at once, so the waitpid below is short and the script's
        // process passes to init or a subreaper.
        if (::fork() != 0) ::_exit(0);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execv("/bin/sh", argv.data());
        int err = errno;
        [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
    int err = 0;
    ssize_t n;
    // This process closed its own write end above; if it were still open, the read would never see
    // the end of the pipe.
    while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {}
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof err)) return base::fail(base::files::os_error(err));
    return {};
}

}  // namespace desktop_kit::self_update
