#pragma once
// Where the maker's AI gateway is reached, and which addresses requests may go to.
#include <string>
#include <string_view>

namespace desktop_kit::gateway {

// "QUILLORA_GATEWAY_URL" when it is set and not empty (trailing slashes dropped), else
// addresses::gateway.
std::string base();

// Requests carry the person's credential and sound: only https, or plain http to this computer
// (127.0.0.1, ::1 or localhost).
bool usable(std::string_view base);

}  // namespace desktop_kit::gateway
