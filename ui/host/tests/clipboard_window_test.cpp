// The runtime's clipboard call in a real window: the text reaches the X clipboard, where other
// programs paste it from.
#include "window_fixture.h"

using namespace ui;
using namespace window_test;
namespace drive = ui::host::testing;

namespace {

Node Copier() {
    auto copied = use_signal(false);
    return div(button(cls("copy"), on_click([=] { copied.set(copy_text("Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93\nline two")); }),
                      "Copy"),
               p(cls("state"), copied.read() ? "copied" : "not yet"));
}

}  // namespace

TEST(ClipboardWindow, CopiedTextReachesTheXClipboard) {
    auto w = open_main(component(Copier));
    ASSERT_TRUE(w);
    ASSERT_TRUE(drive::click(*w, "button.copy"));
    ASSERT_TRUE(shows(*w, ".state", "copied"));
    auto text = drive::clipboard_text();
    ASSERT_TRUE(text) << text.error().text;
    EXPECT_EQ(*text, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93\nline two");
    ui::host::close(*w);
}
