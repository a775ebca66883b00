#include "capture/x11/session.h"

#include <cmath>

#include "capture/ffmpeg/screen_ffmpeg.h"
#include "capture/frame.h"
#include "capture/pointer_journal.h"
#include "capture/x11/platform.h"

namespace quillora_capture::x11 {
namespace fs = std::filesystem;

namespace {

std::optional<DisplayInfo> display_by_id(const std::vector<DisplayInfo>& displays, uint32_t id) {
    for (auto& d : displays)
        if (d.display_id == id) return d;
    return std::nullopt;
}

struct Chosen {
    pointer::Rect rect;
    std::optional<uint32_t> window_id;
    double inset_x = 0, inset_y = 0;  // where a window's rect starts in its own picture
};

base::Result<Chosen> choose(const Source& source) {
    auto displays = system_displays().value_or(std::vector<DisplayInfo>{});
    auto whole = [](const DisplayInfo& d) { return Chosen{{d.x, d.y, d.width, d.height}, std::nullopt}; };
    if (std::holds_alternative<source::UnderPointer>(source)) {
        auto p = x11::pointer();
        auto d = p ? frame::display_at(displays, p->first, p->second)
                   : (displays.empty() ? std::nullopt : std::optional(displays.front()));
        if (!d) return base::fail("No display to record");
        return whole(*d);
    }
    if (auto* s = std::get_if<source::Display>(&source)) {
        auto d = display_by_id(displays, s->display_id);
        if (!d) return base::fail("That display isn't connected any more.");
        return whole(*d);
    }
    if (auto* s = std::get_if<source::Window>(&source)) {
        auto w = system_window(s->window_id);
        if (!w) return base::fail("That window has closed. Choose another one to record.");
        // X11 has no picture of a window that isn't shown.
        if (!w->on_screen) return base::fail("That window is minimised. Show it, then record it.");
        return Chosen{{w->x, w->y, w->width, w->height}, w->window_id, w->inset_x, w->inset_y};
    }
    const Area& area = std::get<Area>(source);
    auto d = frame::display_at(displays, area.x + area.width / 2, area.y + area.height / 2);
    if (!d) return base::fail("No display to record");
    Area clipped = TRY(frame::clip(area, *d));
    return Chosen{{clipped.x, clipped.y, clipped.width, clipped.height}, std::nullopt};
}

}  // namespace

base::Result<Active> start(const fs::path& folder, const Options& options, Events events,
                           std::function<void()> ended) {
    if (!display_opens())
        return std::unexpected(sc("Can't list the screens", "can't open the X display \"" + display_name() + "\"."));
    Chosen chosen = TRY(choose(options.source));
    auto size = frame::pixel_size(chosen.rect.width, chosen.rect.height, 1, options.max_width);
    SoundChoice sound = TRY(choose_sound(options));
    auto ffmpeg = ffmpeg::screen_ffmpeg();
    if (!ffmpeg) return base::fail("Recording to a file needs ffmpeg with screen capture (x11grab).");

    ffmpeg::Picture picture;
    picture.window_id = chosen.window_id;
    picture.x = static_cast<int>(std::lround(chosen.window_id ? chosen.inset_x : chosen.rect.x));
    picture.y = static_cast<int>(std::lround(chosen.window_id ? chosen.inset_y : chosen.rect.y));
    picture.width = static_cast<uint32_t>(std::lround(chosen.rect.width));
    picture.height = static_cast<uint32_t>(std::lround(chosen.rect.height));
    picture.out_width = size.width;
    picture.out_height = size.height;
    picture.fps = std::max<uint32_t>(options.fps, 1);
    picture.hevc = options.hevc;

    Active a;
    a.folder = folder;
    a.rect = chosen.rect;
    a.width = size.width;
    a.height = size.height;
    a.fps = picture.fps;
    a.trim_start = options.trim_start;
    // Before the grab, so the pointer's place at the first frame is known. What it takes reaches
    // the disk as it comes, so a killed recording keeps it.
    auto journal = pointer_journal::open(folder, a.rect, a.trim_start);
    a.logger = pointer::Logger::start(pointer_reader, pointer_journal::keeper(journal));

    a.ffmpeg = *ffmpeg;
    a.window_id = chosen.window_id;
    // A window dragged partly past the screen's edge stays whole in its own picture.
    if (chosen.window_id) a.window_picture = hold_window_picture(*chosen.window_id);
    // The picture and the sound are written by ffmpegs of their own from one time 0, so the
    // picture never waits for a sound input to open or for a sound server that stands still;
    // the sound is joined to the picture when the take is made whole.
    // The recorders start ahead of time 0: ffmpeg takes a moment to load and open its inputs,
    // which the take would otherwise open on, as a picture that stands and sound missing. A
    // slower start still stands for what it takes beyond the lead.
    const auto zero = ffmpeg::time_zero(start_lead);
    ffmpeg::WriterSpec main;
    main.ffmpeg = *ffmpeg;
    main.display = display_name();
    main.picture = picture;
    main.file = folder / "screen.mov";
    main.zero = zero;
    if (journal) pointer_journal::video_start(*journal, zero.steady);
    auto recording = Recording::start(main, events, std::move(ended), sound.absent);
    if (!recording) {
        pointer_journal::remove(folder);
        return std::unexpected(recording.error());
    }
    a.main = std::move(*recording);
    start_sound(a, sound, zero);
    return a;
}

}  // namespace quillora_capture::x11
