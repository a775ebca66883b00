#pragma once
// A window's root as the application lays it out: the header with the region badge, a toolbar
// of three tabs, the banners (0.1.65 offered, not installable, and a notice) and the settings
// window, open. Shared by the page tests and the benchmark.
#include "desktop_kit/ui/banners.h"
#include "desktop_kit/ui/header.h"
#include "desktop_kit/ui/settings.h"
#include "desktop_kit/ui/theme.h"
#include "ui/ui.h"

namespace sample {

inline ::ui::Node Root() {
    using namespace desktop_kit::ui;
    using ::ui::cls;
    auto theme = theme::use_theme();
    auto open = ::ui::use_signal(true);
    auto tab = ::ui::use_signal(0);
    auto signals = ::ui::use_once([] {
        banners::Signals s;
        s.update.set(desktop_kit::update_check::UpdateInfo{"0.1.65", "", "https://www.orvandel.example/en/apps/quillora", ""});
        s.notice.set(desktop_kit::notice::Notice{.id = "n1", .text = "Quillora now names chapters for you.",
                                                 .url = "https://www.orvandel.example/news"});
        return s;
    });
    auto services = ::ui::use_once([] { return std::make_shared<const banners::Services>(); });
    auto on_settings = ::ui::use_once([=] { return ::ui::Callback<void()>([=] { open.set(true); }); });
    auto on_close = ::ui::use_once([=] { return ::ui::Callback<void()>([=] { open.set(false); }); });
    auto on_badge = ::ui::use_once([] { return ::ui::Callback<void()>([] {}); });
    std::vector<::ui::Node> tabs;
    for (int i = 0; const char* name : {"Takes", "Library", "Calendar"}) {
        tabs.push_back(::ui::button(cls(tab.read() == i ? "kit-tab kit-on" : "kit-tab"),
                                    ::ui::on_click([=] { tab.set(i); }), name));
        ++i;
    }
    // Handed down unchanged at every render, so the memoised pieces are left alone.
    auto& badge = ::ui::use_once([&] {
        return ::ui::component(header::ModelBadge, {"AI region", "europe", "click to change it", on_badge});
    });
    auto& rows = ::ui::use_once([] {
        return ::ui::div(cls("kit-set-row"), ::ui::span(cls("kit-set-label"), "Record the sound"));
    });
    return ::ui::div(cls("app"), ::ui::component(header::Header, {.on_settings = on_settings, .trailing = badge}),
                     ::ui::component(header::Toolbar, {::ui::div(cls("kit-tabs"), tabs)}),
                     ::ui::component(banners::BannersView, {{}, signals, services}),
                     open.read() ? ::ui::component(settings::SettingsWindow, {theme, on_close, rows}) : ::ui::Node{});
}

}  // namespace sample
