/*
 * Builds the address of the contact page, adding the app's name and version once there is an app
 * record; the form without arguments supplies the current record and site.
 */
#include "desktop_kit/services/feedback.h"

#include "desktop_kit/foundation/addresses.h"
#include "desktop_kit/foundation/app.h"

namespace desktop_kit::feedback {

std::string contact_url(const app::App* app, std::string_view site) {
    std::string url = std::string(site) + "/en/contact?service=tools";
    if (!app) return url;
    url += "&app=";
    for (char c : app->name) url += c == ' ' ? std::string("%20") : std::string(1, c);
    url += "&v=";
    url += app->version;
    return url;
}

std::string contact_url() { return contact_url(app::app(), addresses::site); }

}  // namespace desktop_kit::feedback
