#include "capture/ffmpeg/grab.h"

#include <algorithm>

namespace quillora_capture::ffmpeg {

namespace {

std::string size_text(uint32_t w, uint32_t h, char between) { return std::to_string(w) + between + std::to_string(h); }

// x11grab stamps each frame with the wall clock, which is also what the sound inputs use.
void grab_input(std::vector<std::string>& a, const std::string& display, const Picture& p) {
    if (p.fed) {
        a.insert(a.end(), {"-probesize", "32", "-analyzeduration", "0", "-f", "rawvideo", "-pix_fmt",
                           p.fed->rgb ? "rgb0" : "bgr0", "-video_size", size_text(p.width, p.height, 'x'), "-framerate",
                           std::to_string(p.fps), "-use_wallclock_as_timestamps", "1", "-i", "pipe:0"});
        return;
    }
    a.insert(a.end(), {"-probesize", "32", "-analyzeduration", "0", "-f", "x11grab", "-draw_mouse", "0", "-framerate",
                       std::to_string(p.fps)});
    // A window's rectangle lies in its own picture: the part of it a person sees.
    if (p.window_id) a.insert(a.end(), {"-window_id", std::to_string(*p.window_id), "-grab_x", std::to_string(p.x),
                                        "-grab_y", std::to_string(p.y), "-video_size", size_text(p.width, p.height, 'x'),
                                        "-i", display});
    else a.insert(a.end(), {"-video_size", size_text(p.width, p.height, 'x'), "-i",
                            display + "+" + std::to_string(p.x) + "," + std::to_string(p.y)});
}

}  // namespace

uint32_t waiting_frames(const Picture& p) {
    // Frames wait as the encoder takes them: planar 4:2:0, 12 bits a pixel.
    double frame_bytes = std::max(1.0, double(p.out_width) * double(p.out_height) * 1.5);
    double budget = frame_bytes * double(std::max<uint32_t>(p.fps, 1)) / 4;
    return std::max<uint32_t>(2, static_cast<uint32_t>(budget / frame_bytes));
}

std::string steady_times(double step) {
    // ld(1) is what the clock was set back by so far, ld(0) the last time handed on.
    const std::string s = std::to_string(step);
    return "setpts='st(1,if(lt(T+ld(1),ld(0)),ld(0)+" + s + "-T,ld(1)));st(0,T+ld(1));ld(0)/TB'";
}

std::string grab_filter(const Picture& p) {
    const double step = 1.0 / std::max<uint32_t>(p.fps, 1);
    std::string size = size_text(p.out_width, p.out_height, ':');
    bool same = p.width == p.out_width && p.height == p.out_height;
    bool evened = (p.width & ~1u) == p.out_width && (p.height & ~1u) == p.out_height;
    std::string chain;
    // An odd side loses its last pixel; a capped width scales the whole picture down.
    if (!same) chain = evened ? "crop=" + size + ":0:0," : "scale=" + size + ",";
    // After a wait on the encoder the grab catches up with frames taken back to back: they show
    // the same moment, so they are left out before they cost a conversion. The grab stamps its
    // frames with the wall clock, which an NTP correction may set back: the times are first made
    // steady, else every frame until the clock caught up would count as one of the same moment.
    // A fed grab stamps a frame when it reads it: the first one was handed on before the grab
    // ran and waited for it, so it shows an earlier moment than its time and is left out.
    const std::string apart = "isnan(prev_selected_t)+gte(t-prev_selected_t," + std::to_string(0.5 * step) + ")";
    return steady_times(step) + ",select='" + (p.fed ? "gt(n,0)*(" + apart + ")" : apart) + "'," + chain +
           "format=yuv420p";
}

std::vector<std::string> grabber_arguments(const std::string& display, const Picture& p) {
    std::vector<std::string> a = {"-hide_banner", "-v", "error", "-nostdin"};
    grab_input(a, display, p);
    const std::string chain = grab_filter(p);
    // Frames keep their exact grab time.
    a.insert(a.end(), {"-copyts", "-vf", chain, "-fps_mode", "passthrough", "-enc_time_base", "-1", "-c:v", "rawvideo",
                       "-f", "nut", "pipe:1"});
    return a;
}

}  // namespace quillora_capture::ffmpeg
