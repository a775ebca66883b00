/*
 * Turns the capture layer's records into JSON arrays, one converter for each kind of list, and
 * joins the arrays with flags and optional notes into a single answer. An empty list or a refused
 * screen changes the contents, but the five basic keys are there regardless.
 */
#include "app/remote/sources.h"

namespace quillora::remote {

Json displays_json(const std::vector<quillora_capture::DisplayInfo>& displays) {
    // Made an array from the start, so that an empty list is written as [] and not as null.
    Json out = Json::array();
    for (const auto& d : displays)
        out.push_back({{"display_id", d.display_id}, {"height", d.height}, {"main", d.main},
                       {"width", d.width}, {"x", d.x}, {"y", d.y}});
    return out;
}

Json windows_json(const std::vector<quillora_capture::WindowInfo>& windows) {
    Json out = Json::array();
    for (const auto& w : windows)
        out.push_back({{"app", w.app}, {"on_screen", w.on_screen}, {"title", w.title}, {"window_id", w.window_id}});
    return out;
}

Json microphones_json(const std::vector<quillora_capture::Microphone>& microphones) {
    Json out = Json::array();
    for (const auto& m : microphones) out.push_back({{"default", m.is_default}, {"device", m.device}, {"name", m.name}});
    return out;
}

Json sources_answer(const std::vector<quillora_capture::DisplayInfo>& displays,
                    const std::vector<quillora_capture::WindowInfo>& windows,
                    const std::vector<quillora_capture::Microphone>& microphones,
                    const std::optional<std::string>& screen_refusal, bool desktop_picks_windows) {
    Json answer{{"displays", displays_json(displays)},
                {"microphones", microphones_json(microphones)},
                {"records_system_audio", true},
                {"records_windows_and_regions", !screen_refusal},
                {"windows", windows_json(windows)}};
    // The key exists only on a refusal, so its presence alone tells the reader that there is one.
    if (screen_refusal) answer["screen_recording_permission"] = *screen_refusal;
    // Left out on a refusal, when its advice on how to record a window would not work.
    if (desktop_picks_windows && !screen_refusal) answer["windows_note"] = desktop_picks_windows_text;
    return answer;
}

}  // namespace quillora::remote
