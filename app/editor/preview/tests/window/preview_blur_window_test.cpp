// A blurred hidden area hides on the stage what the export hides: over a recording of small
// dark glyphs on white, the stage's blurred box keeps no more fine detail than the exported
// video's blurred box does, whether or not the webview draws the stylesheet's backdrop blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/editor/preview/tests/window/preview_export.h"
#include "base/testing/temp_folder.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

using namespace std::chrono_literals;
namespace drive = ui::host::testing;
namespace fs = std::filesystem;

namespace {

constexpr int rec_w = 1280, rec_h = 720;

// A still page of text as a screen recording shows it: lines of made-up 5 × 7 glyphs drawn 2 px
// a dot, dark on white, as a PPM picture.
bool write_text_page(const fs::path& ppm) {
    std::vector<uint8_t> rgb(size_t(rec_w) * rec_h * 3, 248);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int line = 24; line + 14 < rec_h - 24; line += 22)
        for (int x = 24; x + 10 < rec_w - 24; x += 12) {
            const uint32_t glyph = next() >> 3;
            if (glyph % 7 == 0) continue;  // a space between words
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx) {
                    if (!((glyph >> (gy * 5 + gx) % 29) & 1)) continue;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) {
                            const size_t at = (size_t(line + gy * 2 + dy) * rec_w + x + gx * 2 + dx) * 3;
                            rgb[at] = 20, rgb[at + 1] = 24, rgb[at + 2] = 32;
                        }
                }
        }
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << rec_w << " " << rec_h << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    return bool(out);
}

// The take: two seconds of that page, no pointer, one blurred area over the middle of it.
std::optional<quillora::editor::Project> make_text_take(const fs::path& take, quillora_core::mask::Mask area) {
    if (!write_text_page(take / "page.ppm")) return std::nullopt;
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-loop", "1", "-framerate", "30", "-t", "2",
              "-i", (take / "page.ppm").string(), "-vf", "scale=out_color_matrix=bt709:out_range=tv",
              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-colorspace", "bt709",
              "-color_primaries", "bt709", "-color_trc", "bt709", "-movflags", "+faststart",
              (take / "screen.mov").string()};
    c.timeout = 120s;
    auto made = base::process::run(c);
    if (!made || !made->ok()) return std::nullopt;
    const quillora_core::events::EventLog log;
    auto p = quillora::editor::Project::create(rec_w, rec_h, log, 2);
    p.masks = {area};
    if (!quillora_core::events::save(log, take / "events.json") || !p.save(take / "project.json")) return std::nullopt;
    return p;
}

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// Fine detail in a box of RGB rows `stride` pixels wide: the mean absolute difference of the
// brightness between neighbouring pixels, across and down. Glyph strokes give tens of levels; a
// blur leaves the slow change from one cell's colour to the next, about a level.
double detail(const uint8_t* rgb, int stride, Box b) {
    auto luma = [&](int x, int y) {
        const uint8_t* p = rgb + (size_t(y) * stride + x) * 3;
        return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    };
    double sum = 0;
    long n = 0;
    for (int y = b.y; y + 1 < b.y + b.h; ++y)
        for (int x = b.x; x + 1 < b.x + b.w; ++x) {
            const double here = luma(x, y);
            sum += std::abs(luma(x + 1, y) - here) + std::abs(luma(x, y + 1) - here);
            n += 2;
        }
    return n ? sum / double(n) : 0;
}

double number_of(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression);
    return v && v->is_number() ? v->get<double>() : -1;
}

Box box_of(ui::host::Window& w, const std::string& selector) {
    const std::string r = "document.querySelector('" + selector + "').getBoundingClientRect()";
    return {int(std::lround(number_of(w, r + ".left"))), int(std::lround(number_of(w, r + ".top"))),
            int(std::lround(number_of(w, r + ".width"))), int(std::lround(number_of(w, r + ".height")))};
}

// A box shrunk on every side: the area's own edge is a step from text to blur in the export too.
Box inside(Box b, int by) { return {b.x + by, b.y + by, b.w - 2 * by, b.h - 2 * by}; }

}  // namespace

TEST(PreviewWindow, BlurredAreaHidesTheTextUnderIt) {
    test_support::TempFolder take, out;
    const quillora_core::mask::Mask area{0, 2, 0.3f, 0.3f, 0.4f, 0.4f, quillora_core::mask::Cover::Blur};
    auto project = make_text_take(take.path, area);
    ASSERT_TRUE(project);
    const fs::path video = out / "take.mp4";
    const auto failed = preview_test::export_take(take.path, video, 960);
    ASSERT_FALSE(failed) << *failed;
    auto opened = preview_test::open_shown_stage(take.path, *project, std::make_shared<const preview_test::EventLog>());
    ASSERT_TRUE(opened);
    auto& w = *opened;
    const Box stage = box_of(w, "#tw-stage");
    ASSERT_EQ(stage.w, 960);
    ASSERT_EQ(stage.h, 540);
    const Box mask = box_of(w, "#tw-masks .mask");
    const Box card = box_of(w, "#tw-content");
    const auto exported_frame = preview_test::video_frame(video, 30, stage.w, stage.h);
    ASSERT_FALSE(exported_frame.empty());
    const Box in_stage{mask.x - stage.x, mask.y - stage.y, mask.w, mask.h};
    const double exported_detail = detail(exported_frame.data(), stage.w, inside(in_stage, 6));
    const Box text_in_stage{card.x - stage.x + 12, in_stage.y, in_stage.x - (card.x - stage.x) - 24, in_stage.h};
    const double exported_text = detail(exported_frame.data(), stage.w, text_in_stage);

    // The factor: the stage draws the export's own cells under the style sheet's tint, which keeps
    // a bit over a quarter of them (here about 0.45 of the export's detail); its smoothing between
    // cells is the webview's, not the export's, and the exported frame comes through H.264 and a
    // scaling of its own, each worth a fraction of a level. Twice the export's detail leaves room
    // for those and still lies far below what readable text leaves: the grey box without a blur
    // under it kept over a quarter of the glyphs' contrast, about 18 times the export's detail.
    ASSERT_GT(exported_text, 10 * exported_detail) << "the page's text is there to hide";
    const auto hidden = [&](const drive::Picture& p) {
        return detail(p.rgb.data(), p.width, inside(mask, 6)) <= 2 * exported_detail;
    };
    auto shot = drive::screenshot_until(w, fs::current_path() / "editor_preview_blur.png", hidden);
    ASSERT_TRUE(shot) << shot.error().text;
    const double shown_detail = detail(shot->rgb.data(), shot->width, inside(mask, 6));
    const double shown_text = detail(shot->rgb.data(), shot->width, {card.x + 12, mask.y, mask.x - card.x - 24, mask.h});
    EXPECT_LE(shown_detail, 2 * exported_detail) << "the exported blur keeps " << exported_detail;
    // Beside the area the stage shows the text as sharp as the export does.
    EXPECT_GT(shown_text, exported_text / 2) << "the export shows " << exported_text;
}
