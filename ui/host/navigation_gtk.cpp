// The page stays at home: it has a script bridge to the program, so no other page may take
// its place or open beside it. Web addresses go to the person's browser instead.
#include "ui/host/window_gtk.h"

#include <string_view>

namespace ui::host {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool at_home(std::string_view uri) { return uri.starts_with("quillora://app/"); }

bool web_address(std::string_view uri) {
    return starts_with_ignoring_case(uri, "http://") || starts_with_ignoring_case(uri, "https://");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;  // responses: WebKit's own decision
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = raw ? raw : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && at_home(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    auto w = static_cast<std::weak_ptr<Window>*>(data)->lock();
    if (w && !w->destroyed && web_address(uri) && w->options.open_address) w->options.open_address(uri);
    return TRUE;
}

}  // namespace

void keep_page_home(const std::shared_ptr<Window>& w) {
    g_signal_connect_data(w->view, "decide-policy", G_CALLBACK(on_decide_policy), new std::weak_ptr<Window>(w),
                          [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<Window>*>(p); }, GConnectFlags(0));
}

}  // namespace ui::host
