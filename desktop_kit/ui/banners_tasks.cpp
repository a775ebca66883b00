// The services this build has behind the banners.
#include "desktop_kit/browser.h"
#include "desktop_kit/ui/banners.h"

#include <chrono>

namespace desktop_kit::ui::banners {

::ui::Task notice_task(::ui::Signal<std::optional<notice::Notice>> shown) {
    co_await ::ui::sleep(std::chrono::seconds(4));
    // The fetch waits on the network: off the UI thread.
    auto job = [] { return notice::fetch(); };
    auto fetched = co_await ::ui::blocking(job);
    if (fetched) shown.set(std::move(*fetched));
}

Services services() {
    Services s;
    s.notice_task = notice_task;
    s.dismiss = [](std::string_view id) { notice::dismiss(id); };
    s.open = [](std::string_view url) { return browser::open(url); };
    return s;
}

}  // namespace desktop_kit::ui::banners
