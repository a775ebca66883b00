// The sound server through pactl, which PulseAudio and PipeWire's PulseAudio server both answer.
#include "capture/sound/server.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "base/process.h"

namespace quillora_capture::sound {

// Runs pactl three times, for the server's info, its sources and its sinks, and builds one answer
// from the JSON. The info names the defaults, sources that aren't monitors become the inputs, and
// the sink with the default's name gives the output's monitor. A command that fails or a reply
// that doesn't parse yields none, not a partly filled answer.
std::optional<Server> server() {
    auto run = [](std::vector<std::string> argv) -> std::optional<std::string> {
        base::process::Command c;
        c.argv = std::move(argv);
        c.error = base::process::Out::Null;
        c.timeout = std::chrono::seconds(2);
        auto f = base::process::run(c);
        if (!f || !f->ok()) return std::nullopt;
        return std::move(f->output);
    };
    auto info = run({"pactl", "-f", "json", "info"});
    if (!info) return std::nullopt;
    auto list = run({"pactl", "-f", "json", "list", "sources"});
    if (!list) return std::nullopt;
    auto sinks = run({"pactl", "-f", "json", "list", "sinks"});
    if (!sinks) return std::nullopt;
    try {
        Server out;
        auto i = nlohmann::json::parse(*info);
        if (i.contains("default_source_name") && i["default_source_name"].is_string())
            out.default_input = i["default_source_name"];
        if (i.contains("server_name") && i["server_name"].is_string()) {
            const std::string name = i["server_name"];
            // Case matters here: "pulseaudio" gives true, while "PulseAudio (on PipeWire)" gives
            // false on both tests.
            out.pulseaudio = name.find("PipeWire") == std::string::npos && name.find("pulseaudio") != std::string::npos;
        }
        for (auto& s : nlohmann::json::parse(*list)) {
            std::string name = s.value("name", "");
            // Either mark is enough to leave a source out. The default passed to value() covers a
            // missing key only: a value of another type throws, and the whole answer is none.
            bool monitor = !s.value("monitor_source", "").empty();
            if (s.contains("properties") && s["properties"].is_object())
                monitor = monitor || s["properties"].value("device.class", "") == "monitor";
            if (name.empty() || monitor) continue;
            bool fed = false;
            if (s.contains("properties") && s["properties"].is_object())
                fed = s["properties"].value("device.master_device", "").ends_with(".monitor");
            out.inputs.push_back({name, s.value("description", name), fed});
        }
        // The output is asked for by its name: a server without a default of its own names none
        // of its outputs there.
        const auto text = [](const nlohmann::json& j, const char* key) {
            return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
        };
        const std::string output = text(i, "default_sink_name");
        for (auto& s : nlohmann::json::parse(*sinks))
            if (!output.empty() && text(s, "name") == output && !text(s, "monitor_source").empty())
                out.output_monitor = text(s, "monitor_source");
        // No matching sink is no failure: the inputs are still returned, with output_monitor
        // unset.
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quillora_capture::sound
