/*
 * Turns the JSON arguments of a start request into a checked Start, or into a failure text.
 * parse_start fetches the lists the arguments call for, stops if the screen is refused, then
 * settles the source, the microphone, the limits and the name in that order; the first failure
 * ends it. The small readers at the top give nothing both for a missing member and for one of the
 * wrong type, so the code after them handles the two cases alike.
 */
#include "app/remote/handle.h"

#include <cctype>
#include <optional>

#include "app/remote/sources.h"
#include "base/text.h"

namespace quillora::remote {

namespace {

// The pointer leads into the object itself and holds only while that object lives unchanged. A
// value that isn't an object has no members, so callers can pass null; a member that is present
// with the value null is still found.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A non-negative whole number written without fraction or exponent.
std::optional<uint64_t> whole(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    // Unsigned values are read first because those above the int64_t range would not survive the
    // signed read. 3.0 is held as floating point and gives nothing, as does -1.
    if (v->is_number_unsigned()) return v->get<uint64_t>();
    if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
    return std::nullopt;
}

// Takes whole numbers as well as fractions, so 16 and 16.0 read the same.
std::optional<double> number(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<std::string> text(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> flag(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: tolower is undefined for negative char values, which bytes of UTF-8 text
    // can be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

const Json under_pointer_json{{"display", "the one the pointer is on"}, {"kind", "display"}};

// Sets the source and its JSON description together, so that the answers report what is recorded.
// Each failure returns before either is set, which leaves start as it was.
base::Result<void> choose_source(Start& start, const Json& source, const std::vector<quillora_capture::DisplayInfo>& displays,
                                 const std::vector<quillora_capture::WindowInfo>& windows) {
    auto kind = text(source, "kind");
    if (!kind) {
        start.source = quillora_capture::source::UnderPointer{};
        start.source_json = under_pointer_json;
    } else if (*kind == "display") {
        auto id = whole(source, "display_id");
        // An id that whole() can't read, such as "2" in quotes or -1, counts as left out and means
        // the display under the pointer; only a readable id that isn't listed fails.
        if (!id) {
            start.source = quillora_capture::source::UnderPointer{};
            start.source_json = under_pointer_json;
            return {};
        }
        for (const auto& d : displays)
            if (d.display_id == *id) {
                start.source = quillora_capture::source::Display{d.display_id};
                start.source_json = {{"display_id", d.display_id}, {"kind", "display"}};
                return {};
            }
        return base::fail("no display " + std::to_string(*id) + ": list_sources gives them");
    } else if (*kind == "window") {
        const quillora_capture::WindowInfo* chosen = nullptr;
        // When both are given, window_id decides and app isn't looked at, even if the id isn't
        // found.
        if (auto id = whole(source, "window_id")) {
            for (const auto& w : windows)
                if (w.window_id == *id) chosen = &w;
            if (!chosen) return base::fail("no window " + std::to_string(*id) + ": list_sources gives them");
        } else if (auto app = text(source, "app")) {
            const std::string_view wanted = base::text::trim(*app);
            // The first match is kept until one on screen replaces it and ends the search. With
            // matches off, off and on screen the third is chosen; with all off screen, the first.
            for (const auto& w : windows)
                if (same_ignoring_ascii_case(w.app, wanted) && (!chosen || (w.on_screen && !chosen->on_screen))) {
                    chosen = &w;
                    if (w.on_screen) break;
                }
            if (!chosen) return base::fail("no window of " + *app + ": list_sources gives the windows");
        } else {
            return base::fail("a window is chosen by window_id or app");
        }
        start.source = quillora_capture::source::Window{chosen->window_id};
        start.source_json = {{"app", chosen->app}, {"kind", "window"}, {"title", chosen->title}, {"window_id", chosen->window_id}};
    } else if (*kind == "region") {
        auto x = number(source, "x"), y = number(source, "y");
        auto width = number(source, "width"), height = number(source, "height");
        if (!x || !y || !width || !height) return base::fail("a region needs x, y, width and height");
        // Exactly 16 passes and 15.5 fails. This also turns away zero and negative sizes.
        if (*width < 16 || *height < 16) return base::fail("a region is at least 16 points wide and high");
        start.source = quillora_capture::Area{*x, *y, *width, *height};
        start.source_json = {{"height", *height}, {"kind", "region"}, {"width", *width}, {"x", *x}, {"y", *y}};
    } else {
        return base::fail("source kind is display, window or region, not " + *kind);
    }
    return {};
}

}  // namespace

base::Result<Start> parse_start(const Json& args, const System& system) {
    // Stands in for a missing source, so the readers below simply find no members. It is static,
    // and the reference to it stays valid.
    static const Json nothing;
    const Json* source_member = member(args, "source");
    const Json& source = source_member ? *source_member : nothing;
    auto kind = text(source, "kind");
    auto device = text(args, "microphone_device");
    // A list is asked for only when the arguments need it; the others stay empty. A missing kind
    // is an empty optional, which equals neither text.
    const auto displays = kind == "display" ? system.displays() : std::vector<quillora_capture::DisplayInfo>{};
    const auto windows = kind == "window" ? system.windows() : std::vector<quillora_capture::WindowInfo>{};
    const auto microphones = device ? system.microphones() : std::vector<quillora_capture::Microphone>{};

    // Comes before the checks of the arguments, so a refused screen is reported ahead of a wrong
    // id or limit.
    if (auto refusal = system.screen_refusal()) return base::fail(*refusal);

    Start start;
    // The callback may be unset, so it is tested before it is called; unset counts as false.
    const bool desktop_picks = system.desktop_picks_windows && system.desktop_picks_windows();
    if (desktop_picks && kind == "window") {
        if (member(source, "window_id") || member(source, "app"))
            return base::fail(
                "On this Wayland desktop Quillora can't list or pick other programs' windows: leave out window_id and "
                "app, and the desktop asks the person which window to share.");
        // The 0 is no window from a list: the choice is left to the desktop. Displays and regions
        // still go through choose_source on such a desktop.
        start.source = quillora_capture::source::Window{0};
        // A token kept from an earlier share skips the dialog.
        start.source_json = {{"kind", "window"},
                             {"window", "the one the person chooses in the desktop's dialog, or the one chosen there "
                                        "earlier when the desktop shares it again without asking"}};
    } else {
        TRY_VOID(choose_source(start, source, displays, windows));
    }
    start.microphone = flag(args, "microphone").value_or(true);
    if (device) {
        const std::string_view trimmed = base::text::trim(*device);
        const quillora_capture::Microphone* found = nullptr;
        // The device must match exactly, the name only apart from case and outer spaces. The first
        // microphone that fits either way wins, and its listed device is stored, not the text that
        // was sent. This runs even when microphone is false, so an unknown device fails then too.
        for (const auto& m : microphones)
            if (m.device == *device || same_ignoring_ascii_case(m.name, trimmed)) {
                found = &m;
                break;
            }
        if (!found) return base::fail("no microphone " + *device + ": list_sources gives them");
        start.microphone_device = found->device;
    }
    start.system_audio = flag(args, "system_audio");
    if (auto countdown = whole(args, "countdown_secs")) {
        // Compared while still 64 bits wide: narrowed first, 4294967297 would become 1 and pass. 0
        // is allowed; 2.5 or -1 isn't read by whole(), so the default stays.
        if (*countdown > 10) return base::fail("countdown_secs is at most 10");
        start.countdown_secs = static_cast<uint32_t>(*countdown);
    }
    if (auto max = whole(args, "max_duration_secs")) {
        // Unlike the countdown, 0 is refused here; 1 and 7200 both pass.
        if (*max < 1 || *max > 7200) return base::fail("max_duration_secs is from 1 to 7200");
        start.max_duration_secs = static_cast<uint32_t>(*max);
    }
    // What check_name returns is stored, not the text as sent, and its failure fails the whole
    // request. A name that isn't text is passed over.
    if (auto name = text(args, "name")) start.name = TRY(system.check_name(*name));
    return start;
}

}  // namespace quillora::remote
