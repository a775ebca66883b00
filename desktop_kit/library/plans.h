#pragma once
// Ideas planned for a day before anything exists, and their fulfilment: the idea's notes, tags
// and links move onto the real item and the idea disappears.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "desktop_kit/library/item.h"

namespace desktop_kit::library {

// The title lower-cased, each character that is no letter or number made "-".
std::string slug(std::string_view title);

// Stores a planned idea "plan:<seconds>-<slug>" with the merge; answers it as stored. A date
// whose day is not zero-padded ("2026-1-2") is stored padded, so the calendar finds it. A
// second idea of the same title in the same second would take the first one's id: it is
// refused, naming the clash.
base::Result<Item> plan(Kind kind, std::string_view title, std::string_view date, std::string_view notes,
                        std::vector<std::string> tags);
base::Result<Item> plan_in(const std::filesystem::path& folder, Kind kind, std::string_view title,
                           std::string_view date, std::string_view notes, std::vector<std::string> tags);

// Moves the idea onto the real item (the idea's notes first, a blank line between), deletes
// the idea and answers the real item as written. An idea can't fulfil itself.
base::Result<Item> fulfil(std::string_view idea_id, std::string_view real_id);
base::Result<Item> fulfil_in(const std::filesystem::path& folder, std::string_view idea_id, std::string_view real_id);

}  // namespace desktop_kit::library
