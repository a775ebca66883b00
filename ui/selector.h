#pragma once
// The small part of CSS selectors that tests use to find elements of the in-memory page.
#include "base/result.h"
#include "ui/page.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::selector {

struct Compound {
    char combinator = ' ';  // how it relates to the compound before it: ' ' inside, '>' child of
    std::string tag;        // empty or "*": any
    std::string id;
    std::vector<std::string> classes;
    std::vector<std::pair<std::string, std::optional<std::string>>> attrs;  // [name] or [name=value]
};
using Selector = std::vector<Compound>;

base::Result<Selector> parse(std::string_view text);

using Lookup = std::function<const PageNode*(NodeId)>;
bool matches(const Selector& s, NodeId id, const Lookup& lookup);

}  // namespace ui::selector
