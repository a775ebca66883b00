#pragma once
// Opening web addresses in the person's default browser, after checking that the text is one.
#include <string_view>

#include "base/result.h"

namespace desktop_kit::browser {

// An http or https address (scheme in any letter case) after trimming white space, holding no
// white space, NUL, quote, back-quote, vertical bar, caret or angle bracket. The rest of the
// address is not inspected.
bool is_web_url(std::string_view text);

// Refused texts, and a system without the opener, give false. Otherwise the trimmed address
// goes, as the only argument, to the system's opener ("xdg-open" on PATH) on a thread of its
// own, and the answer is true at once.
bool open(std::string_view text);

// As `open`, with what stopped it as a sentence for the person: a text that isn't a web
// address, or no opener installed ("… install xdg-utils.").
base::Result<void> open_address(std::string_view text);

}  // namespace desktop_kit::browser
