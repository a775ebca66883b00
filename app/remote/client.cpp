/*
 * Carries one request from the tool server to the running application and brings back its answer.
 * ask() drives it: connect() yields a proven socket with its token, and when that fails the
 * application is started if none runs, then polled until a deadline. Only then is the request line
 * written, with the token in it, and one line read back and turned into an answer. Nothing is kept
 * between calls, so each request makes its own connection.
 */
#include "app/remote/client.h"

#include <array>
#include <cstdlib>
#include <thread>

#include "app/shell/data_dir.h"
#include "app/shell/instance.h"
#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "desktop_kit/foundation/utf8.h"
#include "desktop_kit/updates/launch_platform.h"

namespace quillora::remote {
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr std::string_view unreadable = "Quillora's answer wasn't readable";

// Up to and including the first line feed, or to the end of the stream, within the deadline
// and never past max_answer.
base::Result<std::string> read_line(const loopback::Socket& socket, milliseconds limit) {
    // One deadline covers the whole line: each read gets only the time left, so a peer sending a
    // byte at a time can't stretch the wait.
    const auto deadline = steady_clock::now() + limit;
    std::string line;
    std::array<char, 8192> buf;
    for (;;) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return base::fail("nothing arrived in time");
        auto n = TRY(loopback::read(socket, buf, left));
        // The stream ended without a line feed: what came so far is returned, and read_answer
        // refuses it if it is empty or cut short.
        if (n == 0) break;
        std::string_view got(buf.data(), n);
        size_t feed = got.find('\n');
        line.append(got.substr(0, feed == std::string_view::npos ? got.size() : feed + 1));
        // Checked after the append, so the line can pass the limit by at most one 8 KiB buffer
        // before it is refused. The line feed counts towards the limit.
        if (line.size() > max_answer) return base::fail("the answer is longer than 1 MiB");
        if (feed != std::string_view::npos) break;
    }
    // Checked on the whole line, since a character of several bytes may be split between two
    // reads.
    if (!desktop_kit::utf8::valid(line)) return base::fail("the answer isn't UTF-8 text");
    return line;
}

bool has_display() {
    // A variable that is set but empty counts as no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

// Runs the first command that starts; the last one's failure otherwise.
base::Result<void> start_application() {
    std::error_code ec;
    // The link names the program now running, so the same executable is started as the
    // application.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return base::fail("can't find Quillora: " + ec.message());
    base::Error last{"no way to start it"};
    for (const auto& argv : start_commands(executable, has_display())) {
        if (argv.front() == "systemd-run") {
            // It only hands the start to the service manager and returns.
            base::process::Command command{.argv = argv, .output = base::process::Out::Null,
                                           .error = base::process::Out::Null, .timeout = seconds(10)};
            // A failed or timed-out run isn't final: its error is kept and the loop goes on to the
            // direct start.
            auto ran = base::process::run(command);
            if (ran && ran->ok()) return {};
            last = {ran ? base::process::describe(*ran) : ran.error().text};
            continue;
        }
        auto started = desktop_kit::launch::platform::detach(argv);
        if (started) return {};
        last = started.error();
    }
    return base::fail("can't open Quillora: " + last.text);
}

}  // namespace

std::vector<std::vector<std::string>> start_commands(const fs::path& executable, bool display) {
    std::vector<std::vector<std::string>> commands;
    // With no display the list has two entries and the direct start is the fallback; with one, the
    // direct start is the only entry.
    if (!display) commands.push_back({"systemd-run", "--user", "--no-block", "--quiet", "--collect", executable.string()});
    commands.push_back({executable.string()});
    return commands;
}

std::optional<std::pair<loopback::Socket, std::string>> connect(const fs::path& data_dir, milliseconds wait) {
    // A window that died leaves its port to whoever binds it next: the token goes only to a
    // listener that proves it holds it, on the port it was asked on.
    auto proven = instance::reach(data_dir, wait);
    if (!proven) return std::nullopt;
    return std::pair{std::move(proven->socket), std::move(proven->token)};
}

std::string client_label(std::string_view client) {
    // Case doesn't matter and "claude" is looked for first: "claude-code" gives "Claude", and a
    // text with both names does too.
    const std::string lower = base::text::lower(client);
    if (lower.find("claude") != std::string::npos) return "Claude";
    if (lower.find("codex") != std::string::npos) return "Codex";
    return "MCP";
}

std::string request_line(std::string_view op, const Json& args, std::string_view client, std::string_view token) {
    Json request{{"args", args}, {"client", client}, {"op", op}, {"token", token}};
    // Compact output escapes line feeds inside strings, so the request stays on one line. Invalid
    // UTF-8 is replaced, where the default handler would throw.
    return request.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Answer read_answer(std::string_view line) {
    auto parsed = desktop_kit::mcp::parse(line);
    if (!parsed) return base::fail(std::string(unreadable));
    if (parsed->is_object()) {
        // "ok" wins over "error", and its value may be anything, null included: the member's
        // presence is what marks success.
        if (auto ok = parsed->find("ok"); ok != parsed->end()) return *ok;
        if (auto error = parsed->find("error"); error != parsed->end() && error->is_string())
            return base::fail(error->get<std::string>());
    }
    return base::fail(std::string(unreadable));
}

Answer ask(std::string_view op, const Json& args, std::string_view client, seconds timeout) {
    const fs::path data_dir = webview_data_dir();
    auto connected = connect(data_dir, first_proof_wait);
    if (!connected) {
        // A window that holds the lock but was slow to prove itself is busy, not missing: it is
        // waited for, and never started a second time.
        const bool open = instance::running(data_dir);
        if (!open) TRY_VOID(start_application());
        const auto deadline = steady_clock::now() + open_wait;
        for (;;) {
            std::this_thread::sleep_for(milliseconds(300));
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
            // The wait never drops below 300 ms, and the deadline is checked only after a try. If
            // the sleep ends at 20.2 s, left is -200 ms, yet one last 300 ms attempt is made
            // before giving up.
            connected = connect(data_dir, std::max(left, milliseconds(300)));
            if (connected) break;
            if (steady_clock::now() >= deadline)
                return base::fail(open ? std::string(busy_text)
                                       : "Quillora didn't open. Ask the person to open it, then try again.");
        }
    }
    auto& [socket, token] = *connected;
    if (auto written = loopback::write(socket, request_line(op, args, client, token) + "\n"); !written)
        return base::fail("can't reach Quillora: " + written.error().text);
    // The extra 10 s leave room for an answer sent just as the timeout runs out.
    auto line = read_line(socket, duration_cast<milliseconds>(timeout + seconds(10)));
    if (!line) return base::fail("Quillora didn't answer: " + line.error().text);
    return read_answer(*line);
}

}  // namespace quillora::remote
