/*
 * Remembers restore tokens in memory, under one mutex, so a later request can skip the desktop's
 * dialog. A monitor's token is filed by source type and, when its rectangle is known, by that too;
 * lookups with an area use only the rectangles.
 */
#include "capture/wayland/tokens.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace quillora_capture::wayland {

namespace {

std::mutex tokens_mutex;
std::map<uint32_t, std::string> tokens;
std::vector<std::pair<Area, std::string>> monitor_tokens;

}  // namespace

bool holds(const Area& monitor, const Area& area) {
    // The far edges are exclusive, so a middle on a shared border belongs to one monitor: x 1800
    // and width 400 give 2000, which lies on a monitor spanning 1920 to 3840.
    const double x = area.x + area.width / 2, y = area.y + area.height / 2;
    return x >= monitor.x && x < monitor.x + monitor.width && y >= monitor.y && y < monitor.y + monitor.height;
}

std::optional<Area> monitor_of(const portal::Stream& stream) {
    if (!stream.position || !stream.size) return std::nullopt;
    return Area{double(stream.position->first), double(stream.position->second), double(stream.size->first),
                double(stream.size->second)};
}

std::optional<std::string> token_for(uint32_t source_type, const std::optional<Area>& area) {
    std::lock_guard lock(tokens_mutex);
    if (area) {
        for (const auto& [monitor, token] : monitor_tokens)
            if (holds(monitor, *area)) return token;
        // No fallback to the last monitor's token, which could share a different monitor.
        return std::nullopt;
    }
    auto it = tokens.find(source_type);
    if (it == tokens.end()) return std::nullopt;
    return it->second;
}

void keep_token(uint32_t source_type, const portal::Session& session) {
    if (!session.restore_token) return;
    std::lock_guard lock(tokens_mutex);
    tokens[source_type] = *session.restore_token;
    if (source_type != portal::monitor_source) return;
    if (auto monitor = monitor_of(session.stream)) {
        // One entry for each rectangle, the newest token winning.
        std::erase_if(monitor_tokens, [&](const auto& kept) { return kept.first == *monitor; });
        monitor_tokens.emplace_back(*monitor, *session.restore_token);
    }
}

void drop_token(const std::string& token) {
    std::lock_guard lock(tokens_mutex);
    // keep_token may have filed the same token in both places.
    std::erase_if(tokens, [&](const auto& kept) { return kept.second == token; });
    std::erase_if(monitor_tokens, [&](const auto& kept) { return kept.second == token; });
}

}  // namespace quillora_capture::wayland
