// The former-name banner in the root view: offered when the old bundle is in the home folder's
// Applications, "×" hides it until the next start, "Keep" for good, and a failed move says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/shell/settings.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/fake_platform.h"
#include "app/window/views/app.h"
#include "ui/page.h"

namespace fs = std::filesystem;
using namespace quillora;
using namespace window_tests;

namespace {

fs::path install_old_bundle() {
    fs::path bundle = environment().home / "Applications/Tarnwick.app";
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/MacOS/tarnwick") << "#!/bin/sh\n";
    return bundle;
}

// One start of the app: each Window builds a new root view over a new FakeDesktop, so only what
// was saved to disk passes from one to the next. The calls given to the page hold the desktop's
// address, so desktop is declared first and outlives the page.
struct Window {
    FakeDesktop desktop;
    std::unique_ptr<ui::Page> page;
    Window() : page(std::make_unique<ui::Page>(ui::provide(desktop.calls(), ui::component(views::App)))) { page->settle(); }
    ui::Page* operator->() { return page.get(); }
};

}  // namespace

TEST(OldAppBanner, DismissForThisRunAndKeepForGood) {
    reset();
    {
        Window w;
        EXPECT_FALSE(w->exists(".kit-banner-text")) << "no bundle, no banner";
    }
    install_old_bundle();
    {
        Window w;
        EXPECT_EQ(w->text(".kit-banner-text"),
                  "Tarnwick, this app under its old name, is still in Applications. Opening it starts the old version.");
        auto links = w->all(".kit-banner-link");
        ASSERT_EQ(links.size(), 2u);
        EXPECT_EQ(links[0].text(), "Move to Trash");
        EXPECT_EQ(links[1].text(), "Keep");
        EXPECT_EQ(w->find(".kit-banner-close").attr("title"), "Dismiss");
        EXPECT_EQ(w->text(".kit-banner-close"), "\u00D7");
        w->click(".kit-banner-close");
        EXPECT_FALSE(w->exists(".kit-banner-text"));
    }
    {
        Window w;  // the next start looks again
        ASSERT_TRUE(w->exists(".kit-banner-text"));
        w->click(w->find_text(".kit-banner-link", "Keep"));
        EXPECT_FALSE(w->exists(".kit-banner-text"));
        // Loaded afresh rather than read from the page, because the next window has nothing but
        // the saved settings to go by.
        EXPECT_TRUE(settings::Settings::load().keep_old_app);
    }
    {
        Window w;
        EXPECT_FALSE(w->exists(".kit-banner-text")) << "kept for good: no look-up";
    }
}

TEST(OldAppBanner, MoveToTrashAndItsFailure) {
    reset();
    fs::path bundle = install_old_bundle();
    {
        Window w;
        w->click(w->find_text(".kit-banner-link", "Move to Trash"));
        EXPECT_FALSE(w->exists(".kit-banner-text"));
        EXPECT_FALSE(fs::exists(bundle));
        // FakeDesktop passes on the platform's own trash call, so the bundle really moves, into
        // the Trash under the test's data folder.
        EXPECT_TRUE(fs::exists(environment().data / "Trash/files/Tarnwick.app"));
    }
    bundle = install_old_bundle();
    Window w;
    ASSERT_TRUE(w->exists(".kit-banner-text"));
    fs::remove_all(bundle);  // gone before the click
    w->click(w->find_text(".kit-banner-link", "Move to Trash"));
    std::string text = w->text(".kit-banner-text");
    // The reason in the parentheses comes from the failed move and can vary, so only the text
    // around it is compared.
    EXPECT_TRUE(text.starts_with("Couldn't move Tarnwick to the Trash (")) << text;
    EXPECT_TRUE(text.ends_with("). Drag it there from Files.")) << text;
    auto links = w->all(".kit-banner-link");
    // After the failure "Move to Trash" and "Keep" both give way to a single link.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].text(), "Show in Folder");
    w->click(links[0]);
    // The folder no longer exists, but the fake only records the path it was asked to show.
    EXPECT_EQ(w.desktop.revealed, std::vector<fs::path>{bundle});
    EXPECT_TRUE(w->exists(".kit-banner-text")) << "the banner stays";
    w->click(".kit-banner-close");
    EXPECT_FALSE(w->exists(".kit-banner-text"));
}
