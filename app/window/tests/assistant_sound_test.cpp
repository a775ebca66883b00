// An assistant's start that asks for the computer's sound has it open from the moment it is
// asked, whatever the window's option: its countdown gives the output time to hand the sound over
// from the take's first moment.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "app/remote/handle.h"
#include "app/shell/settings.h"
#include "app/shell/takes.h"
#include "app/window/tests/assistant_support.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/recording_support.h"

using namespace std::chrono_literals;
using namespace quillora;
using namespace window_tests;
using remote::Json;

namespace {

class AssistantSoundTest : public testing::Test {
protected:
    void SetUp() override {
        reset();
        (void)remote::take_requests();  // nothing left over from another test
    }
};

bool is(const views::Status& s, auto kind) { return std::holds_alternative<decltype(kind)>(s); }

}  // namespace

TEST_F(AssistantSoundTest, TheComputersSoundIsOpenFromTheAskThroughTheTake) {
    struct Case {
        const char* name;
        bool ticked;                      // the window's option
        std::optional<bool> system_audio;  // what the start asked; the option's when none
        bool kept;                         // during the countdown and the take
    };
    const Case cases[] = {
        {"asked, the option unticked", false, true, true},
        {"not asked, the option unticked", false, std::nullopt, false},
        {"asked not to, the option unticked", false, false, false},
        {"not asked, the option ticked", true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        (void)remote::take_requests();
        settings::Settings saved;
        saved.source = settings::SourceKind::Screen;
        saved.system_audio = c.ticked;
        ASSERT_TRUE(saved.save());
        Recording w;
        w->advance(200ms);
        EXPECT_EQ(w.sound_kept, std::optional(c.ticked)) << "before the start";

        Json args{{"countdown_secs", 3}, {"microphone", false}};
        if (c.system_audio) args["system_audio"] = *c.system_audio;
        auto start = ask("start", args);
        ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Countdown{}); }));
        w->advance(200ms);
        EXPECT_EQ(w.sound_kept, std::optional(c.kept)) << "at the countdown's start";
        // Short blocks from the ask on: the output has the countdown to shorten them.
        if (c.kept) EXPECT_EQ(w.sound_hold, std::optional(quillora_capture::sound::Hold::Recording));
        ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 1; }, 60));
        EXPECT_EQ(w.script->starts[0].second.system_audio, c.system_audio.value_or(c.ticked));
        EXPECT_EQ(w.sound_kept, std::optional(c.kept)) << "as the take starts";
        w.script->send(quillora_capture::event::Started{});
        ASSERT_TRUE(w.turns_until([&] { return ready(start); }));
        w->advance(1s);
        EXPECT_EQ(w.sound_kept, std::optional(c.kept)) << "while the take runs";

        auto stop = ask("stop");
        ASSERT_TRUE(w.turns_until([&] { return ready(stop) && is(w.state->status.peek(), views::status::Idle{}); }));
        w->advance(200ms);
        EXPECT_EQ(w.sound_kept, std::optional(c.ticked)) << "once the take is saved";
        if (c.ticked) EXPECT_EQ(w.sound_hold, std::optional(quillora_capture::sound::Hold::Waiting));
    }
}
