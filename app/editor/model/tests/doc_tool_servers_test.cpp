// The window's document handle beside real tool servers (`quillora mcp`) editing the same take.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/editor/model/doc.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "core/clips.h"
#include "core/mask.h"
#include "core/zoom.h"

namespace fs = std::filesystem;
using quillora::editor::Doc;
using quillora::editor::Project;

namespace {

struct Library {
    test_support::TempFolder takes, shared, config;
    fs::path take = takes / "Shared";

    explicit Library(double duration) {
        fs::create_directories(take);
        test_support::write_text(take / "screen.mov", "the recording");
        EXPECT_TRUE(Project::create(320, 180, {}, duration).save(take / "project.json"));
    }
    Doc open() const { return Doc::create(take, *Project::load(take / "project.json")); }

    base::process::Command server(std::string input) const {
        base::process::Command command{.argv = {QUILLORA_EXECUTABLE, "mcp"}, .input = base::process::In::Text};
        command.input_text = std::move(input);
        command.env = {{"QUILLORA_LIBRARY", takes.path.string()}, {"ORVANDEL_LIBRARY", shared.path.string()},
                       {"XDG_CONFIG_HOME", config.path.string()}};
        command.timeout = std::chrono::seconds(180);
        return command;
    }
};

std::string call(int id, const char* tool, nlohmann::json arguments) {
    arguments["take"] = "Shared";
    return nlohmann::json{{"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}}
               .dump() +
           "\n";
}

bool answered(const nlohmann::json& reply) {
    return reply.contains("result") && !reply["result"].value("isError", true);
}

}  // namespace

// The window read the take before the assistants' edits; while four servers add hidden areas, it
// keeps changing the padding, undoing and redoing. Every hidden area a server answered for is in
// the final file, beside the window's last padding.
TEST(DocBesideToolServers, EditUndoAndRedoKeepEveryAnsweredEdit) {
    Library library(100);
    Doc doc = library.open();

    constexpr int servers = 4, edits = 40;
    auto start_of = [](int s, int i) { return s * 25 + i * 0.5; };
    std::vector<base::process::Child> running;
    for (int s = 0; s < servers; ++s) {
        std::string input;
        for (int i = 0; i < edits; ++i) {
            nlohmann::json mask{{"start", start_of(s, i)}, {"end", start_of(s, i) + 0.25},
                                {"x", 0.1}, {"y", 0.1}, {"w", 0.2}, {"h", 0.2}};
            input += call(i, "set_masks", {{"add", {mask}}});
        }
        auto spawned = base::process::spawn(library.server(input));
        ASSERT_TRUE(spawned) << spawned.error().text;
        running.push_back(std::move(*spawned));
    }
    auto any_running = [&] {
        for (const auto& child : running)
            if (!base::process::ended(child)) return true;
        return false;
    };
    // At least a few rounds, and more for as long as a server writes.
    float padding = 0;
    for (int round = 1; round <= 5 || any_running(); ++round) {
        padding = 0.001f * static_cast<float>(round % 250);
        doc.change([&](Project& p) { p.style.padding = padding; });
        doc.undo();
        doc.redo();
    }

    std::set<double> answers;
    for (int s = 0; s < servers; ++s) {
        auto finished = base::process::wait(running[s]);
        ASSERT_TRUE(finished && finished->ok()) << (finished ? base::process::describe(*finished) : "");
        std::istringstream lines(finished->output);
        for (std::string line; std::getline(lines, line);) {
            auto reply = nlohmann::json::parse(line);
            if (answered(reply)) answers.insert(start_of(s, reply["id"].get<int>()));
        }
    }
    EXPECT_EQ(answers.size(), size_t(servers * edits));
    auto saved = Project::load(library.take / "project.json");
    ASSERT_TRUE(saved);
    std::set<double> kept;
    for (const auto& m : saved->masks) kept.insert(m.start);
    for (double start : answers) EXPECT_TRUE(kept.contains(start)) << "the hidden area at " << start << " s was lost";
    EXPECT_EQ(saved->style.padding, padding);
    EXPECT_FALSE(doc.error.peek()) << *doc.error.peek();
}

// A server leaves out everything after 50 s while the window, which hasn't seen that yet, cuts
// the first 50 s as a pause: together nothing would remain. The server's file stays byte for byte,
// the window shows it and says in its message line that the change was not applied.
TEST(DocBesideToolServers, AMergeThatWouldLeaveNothingKeepsTheServersFile) {
    Library library(100);
    Doc doc = library.open();
    auto finished = base::process::run(library.server(call(1, "set_clips", {{"keep_until", 50}})));
    ASSERT_TRUE(finished && finished->ok());
    ASSERT_TRUE(answered(nlohmann::json::parse(finished->output))) << finished->output;
    const auto file = library.take / "project.json";
    const std::string theirs = test_support::read_text(file);

    doc.change([](Project& p) {
        p.blanks = quillora_core::blanks::BlankParams{};
        p.cuts = {{0, 50, false}};
    });
    EXPECT_EQ(test_support::read_text(file), theirs);
    EXPECT_EQ(doc.project.peek(), *Project::load(file));
    EXPECT_EQ(doc.error.peek(),
              "Your change was not applied: together with what another program saved to this take, nothing of the "
              "video would remain.");
    EXPECT_TRUE(doc.history.peek().undo_stack.empty());
}

// The person hides an area and, within one poll of the window, an assistant's `set_masks` adds
// another: whether the assistant saves during the window's gesture or just after its save, both
// areas are in the file; Undo takes back only the window's and Redo brings it back.
TEST(DocBesideToolServers, BothAddAHiddenAreaWithinOnePoll) {
    using quillora_core::mask::Mask;
    for (bool during_gesture : {true, false}) {
        SCOPED_TRACE(during_gesture ? "the assistant saves during the gesture" : "the assistant saves after it");
        Library library(100);
        Doc doc = library.open();
        const auto file = library.take / "project.json";
        auto hide = [](Project& p) {
            p.masks.push_back(Mask::create(0.5f, 0.5f, 0.2f, 0.2f, quillora_core::mask::Cover::Solid, 10, 13, p.duration));
        };
        auto assistant = [&] {
            nlohmann::json area{{"start", 40}, {"end", 42}, {"x", 0.1}, {"y", 0.1}, {"w", 0.2}, {"h", 0.2}};
            auto finished = base::process::run(library.server(call(1, "set_masks", {{"add", {area}}})));
            ASSERT_TRUE(finished && finished->ok()) << (finished ? base::process::describe(*finished) : "");
            ASSERT_TRUE(answered(nlohmann::json::parse(finished->output))) << finished->output;
        };
        if (during_gesture) {
            doc.live(hide);
            assistant();
            doc.settle();
        } else {
            doc.change(hide);
            assistant();
        }
        auto starts = [&] {  // of the hidden areas in the file
            std::multiset<double> out;
            auto saved = Project::load(file);
            EXPECT_TRUE(saved) << (saved ? "" : saved.error().text);
            if (saved)
                for (const auto& m : saved->masks) out.insert(m.start);
            return out;
        };
        EXPECT_EQ(starts(), (std::multiset<double>{10, 40}));
        doc.undo();
        EXPECT_EQ(starts(), std::multiset<double>{40});
        EXPECT_EQ(doc.project.peek(), *Project::load(file));
        doc.redo();
        EXPECT_EQ(starts(), (std::multiset<double>{10, 40}));
        EXPECT_EQ(doc.project.peek(), *Project::load(file));
        EXPECT_FALSE(doc.error.peek()) << *doc.error.peek();
    }
}

// Within one poll of the window, an assistant's edit answered as saved and the person's edit of
// something else, or of the same hidden area: each setting merges on its own, the assistant's
// left-out clips survive the window's split, and one area changed by both stays one (the
// assistant's, and the window says so). The same whether the assistant saves during the
// window's gesture or just after its save.
TEST(DocBesideToolServers, EditsWithinOnePollMergeBySettingAndByItem) {
    using quillora_core::mask::Mask;
    using quillora_core::project::Color;
    const Mask area = Mask::create(0.1f, 0.1f, 0.2f, 0.2f, quillora_core::mask::Cover::Solid, 2, 5, 10);
    struct Case {
        const char* name;
        std::function<void(Project&)> take;  // the file before either edit
        const char* tool;
        nlohmann::json arguments;
        std::function<void(Project&)> window;
        std::function<void(const Project&)> check;  // the file afterwards
        std::optional<std::string> message;
    } cases[] = {
        {"a swatch after set_style", [](Project&) {}, "set_style", {{"shadow", false}, {"click_effect", false}},
         [](Project& p) { p.style.background = Color{"#0ea5e9"}; },
         [](const Project& p) {
             EXPECT_FALSE(p.style.shadow);
             EXPECT_FALSE(p.style.click_effect);
             EXPECT_EQ(p.style.background, quillora_core::project::Background{Color{"#0ea5e9"}});
         },
         std::nullopt},
        {"a split after set_clips", [](Project& p) { p.splits = {2}; }, "set_clips", {{"keep_from", 1}, {"keep_until", 3}},
         [](Project& p) { EXPECT_TRUE(quillora_core::clips::split(p.splits, p.duration, 6)); },
         [](const Project& p) {
             EXPECT_EQ(p.splits, (std::vector<double>{1, 2, 3, 6}));
             EXPECT_EQ(p.removed, (std::vector<std::pair<double, double>>{{0, 1}, {3, 10}}));
         },
         std::nullopt},
        {"an area moved while the assistant resizes it", [&](Project& p) { p.masks = {area}; }, "set_masks",
         {{"update", {{{"mask", 1}, {"w", 0.4}, {"h", 0.3}}}}},
         [](Project& p) { p.masks[0].set_rect(0.5f, 0.5f, p.masks[0].w, p.masks[0].h); },
         [&](const Project& p) {
             Mask resized = area;
             resized.set_rect(area.x, area.y, 0.4f, 0.3f);
             EXPECT_EQ(p.masks, std::vector{resized});
         },
         "Your change to a hidden area was not applied: another program changed it in this take at the same time."},
    };
    for (const auto& c : cases) {
        for (bool during_gesture : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (during_gesture ? ", during the gesture" : ", after it"));
            Library library(10);
            const auto file = library.take / "project.json";
            Project first = *Project::load(file);
            c.take(first);
            ASSERT_TRUE(first.save(file));
            Doc doc = library.open();
            auto assistant = [&] {
                auto finished = base::process::run(library.server(call(1, c.tool, c.arguments)));
                ASSERT_TRUE(finished && finished->ok()) << (finished ? base::process::describe(*finished) : "");
                ASSERT_TRUE(answered(nlohmann::json::parse(finished->output))) << finished->output;
            };
            if (during_gesture) {
                doc.live(c.window);
                assistant();
                doc.settle();
            } else {
                assistant();
                doc.change(c.window);
            }
            auto saved = Project::load(file);
            ASSERT_TRUE(saved) << saved.error().text;
            c.check(*saved);
            EXPECT_EQ(doc.project.peek(), *saved);
            EXPECT_EQ(doc.error.peek(), c.message);
        }
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// The editor screen's two polls of the handle, each on its own period from the screen's start.
struct Polls {
    const Doc& doc;
    Clock::time_point still_at = Clock::now() + Doc::still_tick, reload_at = Clock::now() + std::chrono::seconds(2);

    // Runs them until `done` or `until`; whether `done` came.
    bool run(const std::function<bool()>& done, Clock::time_point until) {
        for (;;) {
            if (done()) return true;
            const auto now = Clock::now();
            if (now >= until) return false;
            if (now >= still_at) doc.settle_if_still(), still_at += Doc::still_tick;
            if (now >= reload_at) doc.reload_if_changed(), reload_at += std::chrono::seconds(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};

}  // namespace

// Ten times, the person moves the selected zoom's End within a quarter second of an assistant's
// `set_style`; every other time the slider's release never reaches the window (a busy window
// can lose it). Within 2 s of the later edit the file holds both, and the window shows the file.
TEST(DocBesideToolServers, AWindowEditBesideAnAssistantsIsSavedAtOnce) {
    Library library(14);
    const auto file = library.take / "project.json";
    Project first = *Project::load(file);
    first.zooms = {{1, 2.67, 1.8f, 0.5f, 0.5f}};
    ASSERT_TRUE(first.save(file));
    Doc doc = library.open();
    Polls polls{doc};
    std::mt19937 random(77);
    for (int i = 0; i < 10; ++i) {
        const bool heard = i % 2 == 0;
        SCOPED_TRACE("try " + std::to_string(i + 1) + (heard ? "" : ", the release lost"));
        const float padding = 0.05f + 0.01f * float(i);
        const double end = 2.6 - 0.1 * i;
        auto spawned = base::process::spawn(library.server(call(1, "set_style", {{"padding", double(padding)}})));
        ASSERT_TRUE(spawned) << spawned.error().text;
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 251));
        doc.live([&](Project& p) { quillora_core::zoom::set_bounds(p.zooms, 0, p.zooms[0].start, end, p.duration); });
        if (heard) doc.settle();
        auto finished = base::process::wait(*spawned);
        ASSERT_TRUE(finished && finished->ok()) << (finished ? base::process::describe(*finished) : "");
        ASSERT_TRUE(answered(nlohmann::json::parse(finished->output))) << finished->output;

        const auto later = Clock::now();
        auto both_on_disk = [&] {
            auto saved = Project::load(file);
            return saved && saved->style.padding == padding && saved->zooms.size() == 1 && saved->zooms[0].end == end;
        };
        EXPECT_TRUE(polls.run(both_on_disk, later + std::chrono::seconds(2)))
            << "the file holds End " << Project::load(file)->zooms[0].end << " s and padding "
            << Project::load(file)->style.padding;
        // The window shows what is on disk by its next poll of the file.
        auto shown = [&] { return !doc.pending.peek() && doc.project.peek() == *Project::load(file); };
        EXPECT_TRUE(polls.run(shown, later + std::chrono::seconds(4)))
            << "the window shows End " << doc.project.peek().zooms[0].end << " s and padding "
            << doc.project.peek().style.padding;
        EXPECT_FALSE(doc.error.peek()) << *doc.error.peek();
    }
}

// Two equal hidden areas (H pressed twice at one moment); while the person drags the second on
// the stage, an assistant's `set_masks` removes the first. One area stays: the moved one.
TEST(DocBesideToolServers, OneOfTwoEqualAreasRemovedWhileTheOtherMoves) {
    using quillora_core::mask::Mask;
    Library library(14);
    const auto file = library.take / "project.json";
    Project first = *Project::load(file);
    const Mask area = Mask::create(0.375f, 0.46f, 0.25f, 0.08f, quillora_core::mask::Cover::Solid, 0, 3, 14);
    first.masks = {area, area};
    ASSERT_TRUE(first.save(file));
    Doc doc = library.open();
    doc.live([](Project& p) { p.masks[1].set_rect(0.1f, 0.7f, p.masks[1].w, p.masks[1].h); });
    auto finished = base::process::run(library.server(call(1, "set_masks", {{"remove", {1}}})));
    ASSERT_TRUE(finished && finished->ok()) << (finished ? base::process::describe(*finished) : "");
    ASSERT_TRUE(answered(nlohmann::json::parse(finished->output))) << finished->output;
    doc.live([](Project& p) { p.masks[1].set_rect(0.12f, 0.72f, p.masks[1].w, p.masks[1].h); });
    doc.settle();

    Mask moved = area;
    moved.set_rect(0.12f, 0.72f, area.w, area.h);
    auto saved = Project::load(file);
    ASSERT_TRUE(saved) << saved.error().text;
    EXPECT_EQ(saved->masks, std::vector{moved});
    EXPECT_EQ(doc.project.peek(), *saved);
    EXPECT_FALSE(doc.error.peek()) << *doc.error.peek();
}

// A take one area short of the bound: the assistant adds one, and the window, which hasn't seen
// it, adds another. The merged save would pass the bound: the file keeps the assistant's version,
// the window shows it and names its change that gave way, in the words the tool server refuses
// with.
TEST(DocBesideToolServers, TheAreaBoundHoldsForAMergedSave) {
    using quillora_core::mask::Mask;
    const size_t most = quillora_core::mask::max_count();
    Library library(100);
    const auto file = library.take / "project.json";
    Project first = *Project::load(file);
    for (size_t i = 0; i + 1 < most; ++i)
        first.masks.push_back(Mask::create(0.1f, 0.1f, 0.2f, 0.2f, quillora_core::mask::Cover::Solid,
                                           90.0 * double(i) / double(most), 90.0 * double(i) / double(most) + 0.1, 100));
    ASSERT_TRUE(first.save(file));
    Doc doc = library.open();
    nlohmann::json area{{"start", 95}, {"end", 96}, {"x", 0.5}, {"y", 0.5}, {"w", 0.2}, {"h", 0.2}};
    auto finished = base::process::run(library.server(call(1, "set_masks", {{"add", {area}}})));
    ASSERT_TRUE(finished && finished->ok()) << (finished ? base::process::describe(*finished) : "");
    ASSERT_TRUE(answered(nlohmann::json::parse(finished->output))) << finished->output;
    const std::string theirs = test_support::read_text(file);

    doc.change([](Project& p) {
        p.masks.push_back(Mask::create(0.3f, 0.3f, 0.25f, 0.08f, quillora_core::mask::Cover::Solid, 97, 99, 100));
    });
    // Compared whole: a difference of two such files is more than a report can show.
    EXPECT_TRUE(test_support::read_text(file) == theirs) << "the file holds " << Project::load(file)->masks.size() << " areas";
    EXPECT_EQ(doc.project.peek().masks.size(), most);
    const std::string bound = quillora_core::mask::max_count_text();
    EXPECT_EQ(doc.error.peek(), "Your change to the hidden areas was not applied: " + bound +
                                    ", and together with what another program saved to this take there would be more.");
}
