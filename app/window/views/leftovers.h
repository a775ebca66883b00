#pragma once
// Takes left by killed recordings get their projects after the window shows, on a thread of
// their own, and only in the process that holds the single instance; the list is read again
// once any were made or set aside, so their rows get their length and size. Every recovered
// take whose sound couldn't be taken in is told once, in its own note and in the window's
// notice, as a recording that ended early is, and so is every take set aside for having no
// picture.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/window/views/window_state.h"

namespace quillora::views::leftovers {

void use_leftovers(const WindowState& state);

// The window's notice and the take's own note, for what became of a recovered take.
void tell(const WindowState& state, const std::filesystem::path& take, const std::string& text);

// The same for every take of `notes` at once, and what became of the takes set aside: the notice
// names each of them, and each take keeps its own note.
void tell_all(const WindowState& state, const std::vector<std::pair<std::filesystem::path, std::string>>& notes,
              const std::vector<std::string>& set_aside = {});

// The notice for the takes of `notes` and those set aside; none when there are none.
std::optional<std::string> notice_of(const std::vector<std::pair<std::filesystem::path, std::string>>& notes,
                                     const std::vector<std::string>& set_aside);

}  // namespace quillora::views::leftovers
