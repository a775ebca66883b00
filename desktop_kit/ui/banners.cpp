#include "desktop_kit/ui/banners.h"

#include <charconv>

#include "desktop_kit/foundation/app.h"
#include "ui/hooks.h"
#include "ui/html.h"

namespace desktop_kit::ui::banners {

using ::ui::attr;
using ::ui::button;
using ::ui::cls;
using ::ui::div;
using ::ui::Node;
using ::ui::on_click;
using ::ui::span;
using ::ui::strong;
using ::ui::title;
using self_update::Stage;

namespace {

struct Names {
    std::string name, version;  // empty before the application record is set
};

Names names() {
    const app::App* app = app::app();
    if (!app) return {};
    return {std::string(app->name), std::string(app->version)};
}

// One decimal, whatever the locale: 12,345,678 bytes are "12.3 MB".
std::string megabytes(uint64_t bytes) {
    char text[48];
    auto end = std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / 1'000'000.0,
                             std::chars_format::fixed, 1).ptr;
    return std::string(text, end) + " MB";
}

// The lead-in before the offered version and the tail after it.
std::pair<std::string, std::string> update_text(const Names& n, const std::optional<Stage>& stage,
                                                const std::optional<std::string>& failure) {
    if (stage) switch (stage->kind) {
            case Stage::Kind::Downloading:
                return {"Downloading " + n.name + " ", "\u2026 " + megabytes(stage->bytes)};
            case Stage::Kind::Checking: return {"Checking the download of " + n.name + " ", "\u2026"};
            case Stage::Kind::Installing: return {"Installing " + n.name + " ", ": it restarts in a moment."};
        }
    if (failure) return {"Couldn't install " + n.name + " ", ": " + *failure + "."};
    return {n.name + " ", " is available (you have " + n.version + ")."};
}

// Who hears of an update click: the application's callback, else the usage statistics when
// they are on, else nobody.
void usage_step(const BannersViewProps& v, const std::string& version) {
    if (v.props.on_update_clicked)
        (*v.props.on_update_clicked)(version);
    else if (v.props.statistics && v.services->record_update_chosen)
        v.services->record_update_chosen(version);
}

Node update_banner(const BannersViewProps& v, const Names& n) {
    const auto& update = v.signals.update.read();
    if (!update) return Node{};
    const auto& stage = v.signals.stage.read();
    auto [lead, tail] = update_text(n, stage, v.signals.failure.read());
    Node text = span(cls("kit-banner-text"), lead, strong(update->version), tail);
    if (stage) return div(cls("kit-banner"), attr("role", "status"), text);

    Node action;
    if (v.signals.installable.read()) {
        auto install = [v] {
            auto offered = v.signals.update.peek();
            if (!offered) return;
            usage_step(v, offered->version);
            v.signals.failure.set(std::nullopt);
            v.signals.stage.set(Stage{Stage::Kind::Downloading, 0});
            if (v.services->install_task) {
                auto services = v.services;
                auto signals = v.signals;
                ::ui::spawn([services, signals, offered = *offered] {
                    return services->install_task(offered, signals.stage, signals.failure);
                });
            }
        };
        action = button(cls("kit-banner-link"),
                        title("Download " + update->version + ", check it, install it in place of this version and restart " +
                              n.name),
                        on_click(install), "Install & restart");
    } else {
        auto download = [v] {
            auto offered = v.signals.update.peek();
            if (!offered) return;
            usage_step(v, offered->version);
            if (v.services->open) v.services->open(offered->url);
        };
        action = button(cls("kit-banner-link"), on_click(download), "Download");
    }
    auto hide = [update = v.signals.update] { update.set(std::nullopt); };
    return div(cls("kit-banner"), attr("role", "status"), text, action,
               button(cls("kit-banner-close"), title("Hide until the next launch"), attr("aria-label", "Hide the update notice"),
                      on_click(hide), "\u00d7"));
}

Node notice_banner(const BannersViewProps& v) {
    const auto& notice = v.signals.notice.read();
    if (!notice) return Node{};
    Node link;
    if (notice->url) {
        auto open = [services = v.services, url = *notice->url] {
            if (services->open) services->open(url);  // a refused address is ignored
        };
        link = button(cls("kit-banner-link"), on_click(open), notice->link_text.value_or("Open"));
    }
    auto dismiss = [services = v.services, signal = v.signals.notice, id = notice->id] {
        if (services->dismiss) services->dismiss(id);
        signal.set(std::nullopt);
    };
    return div(cls("kit-banner kit-notice"), attr("role", "status"), span(cls("kit-banner-text"), notice->text), link,
               button(cls("kit-banner-close"), title("Don't show this message again"), attr("aria-label", "Dismiss the message"),
                      on_click(dismiss), "\u00d7"));
}

Node consent_banner(const BannersViewProps& v, const Names& n) {
    if (!v.signals.consent_shown.read()) return Node{};
    auto answer = [services = v.services, shown = v.signals.consent_shown](bool consent) {
        if (services->set_consent) services->set_consent(consent);
        shown.set(false);
    };
    return div(cls("kit-banner kit-consent"), attr("role", "status"),
               span(cls("kit-banner-text"), strong(n.name + " shares anonymous usage statistics. "),
                    "Whether it is installed and opened, and its version and operating system \u2014 never your files, "
                    "data, accounts or anything you type."),
               button(cls("kit-banner-link"), on_click([answer] { answer(true); }), "OK"),
               button(cls("kit-banner-link"), on_click([answer] { answer(false); }), "Turn off"));
}

}  // namespace

Node BannersView(const BannersViewProps& v) {
    // The services are fixed for the component's life, so the same tasks start at the first render.
    const Services& s = *v.services;
    const Signals& sig = v.signals;
    if (s.update_task)
        ::ui::use_task([s = v.services, sig, on_new = v.props.on_new_version, statistics = v.props.statistics] {
            return s->update_task(sig.update, sig.installable, on_new, statistics);
        });
    if (s.notice_task) ::ui::use_task([s = v.services, sig] { return s->notice_task(sig.notice); });
    if (s.statistics_task)
        ::ui::use_task([s = v.services, sig, statistics = v.props.statistics] {
            return s->statistics_task(sig.consent_shown, statistics);
        });
    ::ui::use_effect([s = v.services, shown = sig.consent_shown] {
        if (shown.read() && s->mark_informed) s->mark_informed();
    });

    Names n = names();
    return ::ui::fragment_of(::ui::style(stylesheet()),
                             div(cls("kit-banners"), update_banner(v, n), notice_banner(v), v.props.children),
                             consent_banner(v, n));
}

Node Banners(const BannersProps& props) {
    auto services = ::ui::use_once([] { return std::make_shared<const Services>(banners::services()); });
    auto signals = ::ui::use_once([&] {
        return Signals{
            .update = ::ui::Signal<std::optional<update_check::UpdateInfo>>(std::nullopt),
            .installable = ::ui::Signal<bool>(false),
            .stage = ::ui::Signal<std::optional<Stage>>(std::nullopt),
            .failure = ::ui::Signal<std::optional<std::string>>(
                services->last_failure ? services->last_failure() : std::nullopt),
            .notice = ::ui::Signal<std::optional<notice::Notice>>(std::nullopt),
            .consent_shown = ::ui::Signal<bool>(false),
        };
    });
    return ::ui::component(BannersView, {props, signals, services});
}

}  // namespace desktop_kit::ui::banners
