// The remote control end to end without a window: the tool server's recording tools reach this
// process's listener, whose requests a stand-in of the window answers from the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/remote/handle.h"
#include "app/shell/instance.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"

namespace fs = std::filesystem;
using nlohmann::json;

// The claim starts a listener in this process, and each tool call runs the real executable as a
// child. A request goes from the child to the listener, through handle into the queue, and the
// window thread's reply returns the same way.
TEST(RemoteChannel, ToolsReachTheListenerAndItsQueue) {
    test_support::TempFolder config, takes;
    test_support::ScopedEnv env("XDG_CONFIG_HOME", config.path.string());
    const fs::path data = config / "Tarnwick";
    auto claimed = quillora::instance::claim(data, [](const base::json::Value& r) { return quillora::remote::handle(r); });
    // The claim must stay in scope: it holds the lock, and its end removes the port file by which
    // the child finds the listener.
    ASSERT_TRUE(claimed.lock);

    std::atomic<bool> done{false};
    std::thread window([&] {
        while (!done) {
            for (auto& r : quillora::remote::take_requests())
                quillora::remote::send(r.reply, json{{"client", r.client}, {"state", "idle"}});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    auto call = [&](const std::string& tool, const std::string& arguments) {
        base::process::Command c{.argv = {QUILLORA_EXECUTABLE, "mcp"}, .input = base::process::In::Text};
        // The arguments are pasted in unescaped, so they must already be JSON; the line feed ends
        // the message.
        c.input_text = "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool + "\",\"arguments\":" + arguments + "}}\n";
        // The child needs the same configuration folder to find this listener's port and token.
        c.env = {{"XDG_CONFIG_HOME", config.path.string()}, {"QUILLORA_LIBRARY", takes.path.string()}};
        c.timeout = std::chrono::seconds(60);
        auto f = base::process::run(c);
        EXPECT_TRUE(f && f->ok());
        return f ? json::parse(f->output)["result"] : json();
    };

    auto status = call("recording_status", "{}");
    EXPECT_EQ(status["isError"], false);
    EXPECT_EQ(json::parse(status["content"][0]["text"].get<std::string>()), (json{{"client", "MCP"}, {"state", "idle"}}));

    // A settings file that can't be read keeps assistants from recording; the status still answers.
    fs::create_directories(data);
    test_support::write_text(data / "settings.json", "{\"allow_mcp_recording\": fals");
    auto start = call("start_recording", "{\"countdown_secs\":0}");
    EXPECT_EQ(start["isError"], true);
    // The refusal arrives as a tool result marked as an error, with the gate's own words.
    EXPECT_EQ(start["content"][0]["text"], quillora::remote::turned_off);
    EXPECT_EQ(call("recording_status", "null")["isError"], false);

    // The thread must be told to stop and be joined before its destructor runs, or the process
    // would be terminated.
    done = true;
    window.join();
}
