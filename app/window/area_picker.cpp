/*
 * Lets the person drag a rectangle over a monitor and sends the matching area, in the display's
 * pixels, over a channel. `prepare` settles which monitor to cover and, on Wayland, fetches a
 * still of it; `show` turns that into window settings and `Picker` props. `Picker` keeps the drag
 * in two signals and sends one answer at most, whichever of its exits comes first. `open` does
 * both steps on the calling thread and returns failures, while `open_apart` prepares on the
 * blocking pool and sends failures over the channel.
 */
#include "app/window/area_picker.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/window/picture.h"
#include "capture/desktop.h"
#include "capture/sources.h"
#include "capture/wayland/still.h"
#include "ui/task.h"

namespace quillora::area_picker {

using namespace ui;
using quillora_capture::Area;

// The selection darkens all around itself with one huge shadow at the same 0.3 as `.picker.empty`,
// so the shade stays even when a drag starts. The still, hint and selection take no pointer
// events, which leaves the mouse to `.picker`.
const char* const stylesheet = R"css(html, body { margin: 0; height: 100%; background: transparent; overflow: hidden; user-select: none; }
.still { position: fixed; inset: 0; width: 100%; height: 100%; pointer-events: none; }
.picker { position: fixed; inset: 0; cursor: crosshair; outline: none; font: 13px/1.4 'SF Mono', 'Menlo', 'Monaco', 'Cascadia Code', 'Fira Code', 'Consolas', monospace; color: #fff; }
.picker.empty { background: rgba(0, 0, 0, 0.3); }
.picker .hint { position: absolute; top: 40%; left: 50%; transform: translate(-50%, -50%); background: rgba(24, 24, 27, 0.85); padding: 8px 14px; border-radius: 8px; pointer-events: none; }
.selection { position: absolute; border: 1px solid #fff; pointer-events: none; box-shadow: 0 0 0 100vmax rgba(0, 0, 0, 0.3); }
.selection .size { position: absolute; right: 0; bottom: -24px; background: rgba(24, 24, 27, 0.85); padding: 1px 6px; border-radius: 4px; font-size: 11px; font-variant-numeric: tabular-nums; white-space: nowrap; }
)css";

namespace {

// A drag shorter than this on either side is dropped on release and the picker stays open, so a
// stray click records nothing; exactly 16 is accepted.
constexpr double smallest = 16;  // points, either way

using Point = std::pair<double, double>;

std::string px(double v) { return number(v) + "px"; }

}  // namespace

// `start` holds the corner where the drag began and is none between drags; `current` follows the
// pointer. What is drawn derives from these two alone.
Node Picker(const PickerProps& props) {
    auto window = use_context<ui::host::WindowCalls>();
    auto start = use_signal<std::optional<Point>>(std::nullopt);
    auto current = use_signal(Point{0, 0});
    // Whether an answer went out; a picker that goes without one (closed by the window manager)
    // still answers none, or the root view would wait for it until the program ends.
    auto& answered = use_once([] { return std::make_shared<bool>(false); });
    auto areas = props.areas;
    use_drop([areas, answered] {
        if (!*answered) areas.send(std::nullopt);
    });
    auto answer = [areas, answered, window](Answer area) {
        // The flag is set before sending, so a second exit returns here, and the drop that follows
        // closing the window finds it set and sends no extra none.
        if (std::exchange(*answered, true)) return;
        areas.send(std::move(area));
        if (window.close) window.close();
    };
    // A page whose process ended shows nothing and hears no key: the picker goes at once, and the
    // person hears why.
    use_once([&] {
        // Registered inside `use_once`, so the redraws during a drag don't register it again.
        if (window.on_page_ended)
            window.on_page_ended([answer](const std::string& why) {
                answer(base::fail("The area picker closed: its page stopped working (" + why + ")."));
            });
        return true;
    });
    auto still_png = props.still;
    use_route("still", [still_png](SchemeRequest, Responder respond) {
        if (!still_png) return respond({404, {}, {}});
        // The address is the same for each picker, so without "no-store" an earlier picture of the
        // screen could come back from a cache.
        respond({200,
                 {{"Content-Type", "image/png"}, {"Cache-Control", "no-store"}},
                 std::string(still_png->begin(), still_png->end())});
    });

    const auto& from = start.read();
    Node inside;
    if (!from) {
        inside = div(cls("hint"), "Drag across the part of the screen to record \u00B7 Esc cancels");
    } else {
        auto [cx, cy] = current.read();
        // Smaller coordinate and absolute difference let the drag go in any direction: from (300,
        // 200) to (100, 260) gives left 100, top 200, width 200, height 60.
        double left = std::min(from->first, cx), top = std::min(from->second, cy);
        double width = std::abs(from->first - cx), height = std::abs(from->second - cy);
        inside = div(cls("selection"),
                     inline_style("left: " + px(left) + "; top: " + px(top) + "; width: " + px(width) +
                                  "; height: " + px(height)),
                     div(cls("size"), std::to_string(std::llround(width)) + " \u00D7 " + std::to_string(std::llround(height))));
    }

    Node still;
    if (props.still) still = element("img", cls("still"), attr("src", "quillora://app/still/screen.png"));
    return fragment_of(
        style(stylesheet), still,
        div(cls(from ? "picker" : "picker empty"), tabindex(0),
            on_mounted([window](Mounted m) {
                // A window call that isn't provided counts as visible and not minimised. The
                // element is focused as well, since its own key handler listens for Escape.
                bool shown = window.visible ? window.visible() : true;
                bool minimised = window.minimised ? window.minimised() : false;
                if (shown && !minimised && window.focus) window.focus();
                m.focus();
            }),
            on_keydown([answer](Event& e) {
                if (e.key == "Escape") answer(std::nullopt);
            }),
            on_mousedown([start, current](Event& e) {
                // Both corners start at the same point; otherwise the first drawing would stretch
                // to where the pointer was last recorded.
                start.set(Point{e.client_x, e.client_y});
                current.set(Point{e.client_x, e.client_y});
            }),
            on_mousemove([start, current](Event& e) {
                if (start.peek()) current.set(Point{e.client_x, e.client_y});
            }),
            on_mouseup([start, window, answer, known = props.origin](Event& e) {
                // A copy, because `start` is cleared before the corner is used. Clearing comes
                // ahead of the size test so that a drag too small also removes its rectangle and
                // another can begin.
                auto from = start.peek();
                if (!from) return;
                start.set(std::nullopt);
                double width = std::abs(from->first - e.client_x), height = std::abs(from->second - e.client_y);
                if (width < smallest || height < smallest) return;
                // The page speaks in points, the capture in the display's pixels: converted here,
                // once, with the window's own scale and its position in pixels.
                double scale = window.scale_factor ? window.scale_factor() : 1;
                // Written as a negation so that NaN falls back to 1 too, which `scale <= 0` would
                // let through.
                if (!(scale > 0)) scale = 1;
                Point origin{0, 0};
                // An origin known beforehand wins over the window's own position; with neither,
                // the area counts from (0, 0).
                if (known) {
                    origin = *known;
                } else if (auto at = window.inner_position ? window.inner_position() : std::nullopt) origin = {at->x, at->y};
                // With scale 2 and origin (2880, 0), a drag from (100, 50) to (400, 250) answers x
                // 3080, y 100, width 600, height 400.
                answer(Area{std::min(from->first, e.client_x) * scale + origin.first,
                            std::min(from->second, e.client_y) * scale + origin.second, width * scale,
                            height * scale});
            }),
            inside));
}

// A monitor's place comes in points but its size in pixels, so only the size is simply divided.
// The place is snapped to a whole pixel first: x 1280.3 at scale 1.5 is pixel 1920.45, rounded to
// 1920, which gives 1280.
Frame frame_of(const ui::host::Monitor& m) {
    double scale = m.scale > 0 ? m.scale : 1;
    return {std::round(m.x * scale) / scale, std::round(m.y * scale) / scale, m.width / scale, m.height / scale, scale};
}

std::optional<Frame> monitor_under(std::optional<std::pair<double, double>> pointer,
                                   const std::vector<ui::host::Monitor>& monitors) {
    if (pointer) {
        // The pointer comes in the display's pixels: each monitor is compared in pixels too.
        auto [x, y] = *pointer;
        for (const auto& m : monitors) {
            double scale = m.scale > 0 ? m.scale : 1;
            double left = std::round(m.x * scale), top = std::round(m.y * scale);
            // Right and bottom edges are excluded, so with two monitors 1920 pixels wide side by
            // side, a pointer at x 1920 belongs to the second only.
            if (x >= left && x < left + m.width && y >= top && y < top + m.height) return frame_of(m);
        }
    }
    for (const auto& m : monitors)
        if (m.primary) return frame_of(m);
    if (!monitors.empty()) return frame_of(monitors.front());
    return std::nullopt;
}

ui::host::SecondWindow window_over(const Frame& frame, bool cover) {
    return {.title = "Choose the area to record",
            .x = frame.x,
            .y = frame.y,
            .width = frame.width,
            .height = frame.height,
            .resizable = false,
            .decorated = false,
            .transparent = !cover,
            .always_on_top = true,
            .cover_monitor = cover,
            .escape_closes = true};
}

namespace {

// The still as PNG, alpha full: the desktop's fourth byte is padding.
base::Result<std::vector<uint8_t>> still_png(const quillora_capture::wayland::Still& still) {
    picture::Rgba rgba{still.width, still.height, std::vector<uint8_t>(size_t{still.width} * still.height * 4)};
    // Checked before the loop, which reads as many bytes as the output holds; surplus bytes at the
    // end are ignored.
    if (still.pixels.size() < rgba.pixels.size()) return base::fail("The screen's picture is incomplete.");
    for (size_t i = 0; i < rgba.pixels.size(); i += 4) {
        const uint8_t* p = still.pixels.data() + i;
        // Without `rgb` the source has blue first, so the outer two bytes swap: 10, 20, 30 becomes
        // 30, 20, 10.
        rgba.pixels[i] = still.rgb ? p[0] : p[2];
        rgba.pixels[i + 1] = p[1];
        rgba.pixels[i + 2] = still.rgb ? p[2] : p[0];
        rgba.pixels[i + 3] = 255;
    }
    return picture::encode_png(rgba);
}

}  // namespace

base::Result<Prepared> prepare(const std::vector<ui::host::Monitor>& monitors, std::optional<std::string> restore_token) {
    if (!quillora_capture::desktop::wayland()) {
        // Away from Wayland no still, origin or cover is set, so the picker is see-through and
        // asks its window where it stands.
        auto frame = monitor_under(quillora_capture::pointer_location(), monitors);
        if (!frame) return base::fail("no monitor was found");
        return Prepared{*frame};
    }
    // Where a picked area lies is known only against a picture of the monitor itself.
    auto still = quillora_capture::wayland::monitor_still(std::move(restore_token));
    if (!still) return base::fail("The screen can't be shown to pick an area on, so no area can be recorded: " + still.error().text);
    // The monitor the still shows, by its place; the one under the pointer else.
    std::optional<Frame> frame;
    for (const auto& m : monitors) {
        const Frame f = frame_of(m);
        // A difference under one point still matches, as `frame_of` has rounded the place to whole
        // pixels.
        if (std::abs(f.x - still->x) < 1 && std::abs(f.y - still->y) < 1) frame = f;
    }
    // Called without a pointer, this yields the primary monitor, or the first one if none is
    // primary.
    if (!frame) frame = monitor_under(std::nullopt, monitors);
    if (!frame) return base::fail("no monitor was found");
    auto png = still_png(*still);
    if (!png) return base::fail("The screen's picture can't be shown: " + png.error().text);
    // The origin uses the still's own place and scale: 1920 points at 1.5 is pixel 2880. The PNG
    // is shared, so copies of the props don't copy the picture.
    return Prepared{*frame, true, Point{still->x * still->scale, still->y * still->scale},
                    std::make_shared<const std::vector<uint8_t>>(std::move(*png))};
}

base::Result<std::shared_ptr<ui::host::Window>> show(Areas areas, const Prepared& prepared) {
    PickerProps props{std::move(areas)};
    props.origin = prepared.origin;
    props.still = prepared.still;
    return ui::host::open_second(window_over(prepared.frame, prepared.cover), component(Picker, props));
}

base::Result<std::shared_ptr<ui::host::Window>> open(Areas areas, std::optional<std::string> restore_token) {
    auto prepared = TRY(prepare(ui::host::monitors(), std::move(restore_token)));
    return show(std::move(areas), prepared);
}

void open_apart(Areas areas, std::optional<std::string> restore_token,
                std::function<void(std::shared_ptr<ui::host::Window>)> shown) {
    // The monitors are read here, in the caller's context, before the task starts; the job then
    // works on its own copies.
    ui::spawn([areas, restore_token, shown, monitors = ui::host::monitors()]() -> ui::Task {
        auto job = [monitors, restore_token] { return prepare(monitors, restore_token); };
        auto prepared = co_await ui::blocking(job);
        if (!prepared) {
            // The caller has long returned, so the channel is the only way left to report a
            // failure.
            areas.send(base::fail("Can't open the area picker: " + prepared.error().text));
            co_return;
        }
        auto opened = show(areas, *prepared);
        if (!opened) {
            areas.send(base::fail("Can't open the area picker: " + opened.error().text));
            co_return;
        }
        if (shown) shown(*opened);
    });
}

}  // namespace quillora::area_picker
