#include "app/window/area_picker.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "capture/desktop.h"
#include "capture/sources.h"

namespace quillora::area_picker {

using namespace ui;
using quillora_capture::Area;

const char* const stylesheet = R"css(html, body { margin: 0; height: 100%; background: transparent; overflow: hidden; user-select: none; }
.picker { position: fixed; inset: 0; cursor: crosshair; outline: none; font: 13px/1.4 'SF Mono', 'Menlo', 'Monaco', 'Cascadia Code', 'Fira Code', 'Consolas', monospace; color: #fff; }
.picker.empty { background: rgba(0, 0, 0, 0.3); }
.picker .hint { position: absolute; top: 40%; left: 50%; transform: translate(-50%, -50%); background: rgba(24, 24, 27, 0.85); padding: 8px 14px; border-radius: 8px; pointer-events: none; }
.selection { position: absolute; border: 1px solid #fff; pointer-events: none; box-shadow: 0 0 0 100vmax rgba(0, 0, 0, 0.3); }
.selection .size { position: absolute; right: 0; bottom: -24px; background: rgba(24, 24, 27, 0.85); padding: 1px 6px; border-radius: 4px; font-size: 11px; font-variant-numeric: tabular-nums; white-space: nowrap; }
)css";

namespace {

constexpr double smallest = 16;  // points, either way

using Point = std::pair<double, double>;

std::string px(double v) { return number(v) + "px"; }

}  // namespace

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
    auto answer = [areas, answered, window](std::optional<Area> area) {
        *answered = true;
        areas.send(area);
        if (window.close) window.close();
    };

    const auto& from = start.read();
    Node inside;
    if (!from) {
        inside = div(cls("hint"), "Drag across the part of the screen to record \u00B7 Esc cancels");
    } else {
        auto [cx, cy] = current.read();
        double left = std::min(from->first, cx), top = std::min(from->second, cy);
        double width = std::abs(from->first - cx), height = std::abs(from->second - cy);
        inside = div(cls("selection"),
                     inline_style("left: " + px(left) + "; top: " + px(top) + "; width: " + px(width) +
                                  "; height: " + px(height)),
                     div(cls("size"), std::to_string(std::llround(width)) + " \u00D7 " + std::to_string(std::llround(height))));
    }

    return fragment_of(
        style(stylesheet),
        div(cls(from ? "picker" : "picker empty"), tabindex(0),
            on_mounted([window](Mounted m) {
                bool shown = window.visible ? window.visible() : true;
                bool minimised = window.minimised ? window.minimised() : false;
                if (shown && !minimised && window.focus) window.focus();
                m.focus();
            }),
            on_keydown([answer](Event& e) {
                if (e.key == "Escape") answer(std::nullopt);
            }),
            on_mousedown([start, current](Event& e) {
                start.set(Point{e.client_x, e.client_y});
                current.set(Point{e.client_x, e.client_y});
            }),
            on_mousemove([start, current](Event& e) {
                if (start.peek()) current.set(Point{e.client_x, e.client_y});
            }),
            on_mouseup([start, window, answer, known = props.origin, room = props.room](Event& e) {
                auto from = start.peek();
                if (!from) return;
                start.set(std::nullopt);
                double width = std::abs(from->first - e.client_x), height = std::abs(from->second - e.client_y);
                if (width < smallest || height < smallest) return;
                // The page speaks in points, the capture in the display's pixels: converted here,
                // once, with the window's own scale and its position in pixels.
                double scale = window.scale_factor ? window.scale_factor() : 1;
                if (!(scale > 0)) scale = 1;
                Point origin{0, 0};
                if (known) {
                    origin = *known;
                    // The monitor's room the window doesn't fill is the desktop's panels'.
                    if (room && window.inner_size) {
                        const auto inner = window.inner_size();
                        if (inner.x > 0 && inner.y > 0) {
                            origin.first += std::max(0.0, room->first - inner.x) * scale;
                            origin.second += std::max(0.0, room->second - inner.y) * scale;
                        }
                    }
                } else if (auto at = window.inner_position ? window.inner_position() : std::nullopt) origin = {at->x, at->y};
                answer(Area{std::min(from->first, e.client_x) * scale + origin.first,
                            std::min(from->second, e.client_y) * scale + origin.second, width * scale,
                            height * scale});
            }),
            inside));
}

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
            .transparent = true,
            .always_on_top = true,
            .cover_monitor = cover};
}

base::Result<std::shared_ptr<ui::host::Window>> open(Areas areas) {
    auto frame = monitor_under(quillora_capture::pointer_location(), ui::host::monitors());
    if (!frame) return base::fail("no monitor was found");
    const bool cover = quillora_capture::desktop::wayland();
    PickerProps props{std::move(areas)};
    if (cover) {
        props.origin = Point{frame->x * frame->scale, frame->y * frame->scale};
        props.room = Point{frame->width, frame->height};
    }
    return ui::host::open_second(window_over(*frame, cover), component(Picker, props));
}

}  // namespace quillora::area_picker
