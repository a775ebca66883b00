#pragma once
// The maker's contact page, which the shared header opens.
#include <string>
#include <string_view>

namespace desktop_kit::app { struct App; }

namespace desktop_kit::feedback {

// "{site}/en/contact?service=tools", followed once the record is set by "&app=" with the
// display name (blanks as "%20") and "&v=" with the version.
std::string contact_url();
std::string contact_url(const app::App* app, std::string_view site);

}  // namespace desktop_kit::feedback
