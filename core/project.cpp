/*
 * Translates a take's edit document to and from JSON and guards its way to the disk. Reading
 * descends from the project into one function per kind of entry, all noting failures in a shared
 * reader, so values returned after a failure are only placeholders. Writing mirrors this member by
 * member and leaves out what the reader can fill in by itself. A member added on one side
 * therefore needs its counterpart on the other, with a default if older documents lack it.
 */
#include "core/project.h"

#include "base/files.h"
#include "base/json_read.h"
#include "base/json_write.h"

namespace quillora_core::project {
namespace {

using base::json::Kind;
using base::json::Object;
using base::json::Reader;
using base::json::Value;
using base::json::Writer;

// The background is stored as an object whose single key names the variant, such as {"Color":
// "#18181b"}. On failure an empty Color is returned just to have a value; the error in the reader
// decides the outcome.
Background read_background(Reader& r, const Value& v) {
    if (!r.expect(v, Kind::Object, "background")) return Color{};
    // Exactly one key also guarantees that the first key and the first item read below exist.
    if (v.keys.size() != 1) {
        r.fail(v, "\"background\": expected an object with exactly one of \"Color\", \"Gradient\" or \"Image\"");
        return Color{};
    }
    const std::string& name = v.keys[0];
    const Value& inner = v.items[0];
    if (name == "Color") return Color{r.string(inner, "Color")};
    if (name == "Image") return Image{r.string(inner, "Image")};
    if (name == "Gradient") {
        auto colors = r.list<std::string>(inner, "Gradient", [&](const Value& c) { return r.string(c, "Gradient colour"); });
        // The count is judged only when the colours themselves were read, so an error in one of
        // them isn't followed by a second one about the length.
        if (r.ok() && colors.size() != 2) r.fail(inner, "\"Gradient\": expected an array of exactly two colours");
        // Must come before the indexing: after a failure the list may hold fewer than two colours.
        if (!r.ok()) return Color{};
        return Gradient{colors[0], colors[1]};
    }
    r.fail(v, "\"background\": unknown variant \"" + name + "\"");
    return Color{};
}

// The members read without a fallback are required once a style is present; a document with no
// style at all is handled in `read_project`.
Style read_style(Reader& r, const Value& v) {
    Object o(r, v, "style");
    Style s;
    if (const Value* bg = o.need("background")) s.background = read_background(r, *bg);
    s.padding = o.f32("padding");
    s.radius = o.f32("radius");
    s.shadow = o.boolean("shadow");
    if (const Value* a = o.need("aspect"))
        s.aspect = r.variant<Aspect>(*a, "aspect",
                                     {{"Source", Aspect::Source},
                                      {"Landscape16x9", Aspect::Landscape16x9},
                                      {"Portrait9x16", Aspect::Portrait9x16},
                                      {"Square", Aspect::Square}});
    s.cursor_scale = o.f32("cursor_scale");
    s.cursor_smoothing = o.f64("cursor_smoothing");
    // A style written before these two existed has neither: both off.
    s.click_effect = o.boolean_or("click_effect", false);
    s.hide_idle_cursor = o.boolean_or("hide_idle_cursor", false);
    return s;
}

// The values are taken as stored, with no clamping here.
zoom::Zoom read_zoom(Reader& r, const Value& v) {
    Object o(r, v, "zoom");
    zoom::Zoom z;
    z.start = o.f64("start");
    z.end = o.f64("end");
    z.scale = o.f32("scale");
    z.x = o.f32("x");
    z.y = o.f32("y");
    return z;
}

// Fills the members directly instead of going through `Mask::create`, so a stored rectangle or
// span isn't fitted again on reading. Without a "cover" the area stays Solid.
mask::Mask read_mask(Reader& r, const Value& v) {
    Object o(r, v, "hidden area");
    mask::Mask m;
    m.start = o.f64("start");
    m.end = o.f64("end");
    m.x = o.f32("x");
    m.y = o.f32("y");
    m.w = o.f32("w");
    m.h = o.f32("h");
    if (const Value* c = o.get("cover"))
        m.cover = r.variant<mask::Cover>(*c, "cover", {{"Solid", mask::Cover::Solid}, {"Blur", mask::Cover::Blur}});
    return m;
}

music::Music read_music(Reader& r, const Value& v) {
    Object o(r, v, "song");
    music::Music m;
    m.file = o.string("file");
    m.name = o.string("name");
    m.start = o.f64("start");
    m.end = o.f64("end");
    // A song stored without an offset plays from the beginning of its file.
    m.from = o.f64_or("from", 0);
    m.volume = o.f32("volume");
    m.fade = o.f64("fade");
    return m;
}

blanks::Cut read_cut(Reader& r, const Value& v) {
    Object o(r, v, "cut");
    blanks::Cut c;
    c.start = o.f64("start");
    c.end = o.f64("end");
    // `write_project` writes "keep" only when it is true, so its absence has to mean false.
    c.keep = o.boolean_or("keep", false);
    return c;
}

blanks::BlankParams read_blanks(Reader& r, const Value& v) {
    Object o(r, v, "blanks");
    blanks::BlankParams b;
    b.threshold_db = o.f32("threshold_db");
    b.min_pause_secs = o.f64("min_pause_secs");
    b.margin_secs = o.f64("margin_secs");
    return b;
}

// A range is a bare array of two numbers, [start, end]. The length is checked before the indexing,
// and {0, 0} stands in after a failure.
std::pair<double, double> read_range(Reader& r, const Value& v) {
    auto pair = r.list<double>(v, "removed range", [&](const Value& n) { return r.f64(n, "removed range"); });
    if (r.ok() && pair.size() != 2) r.fail(v, "\"removed\": expected ranges of exactly two numbers [start, end]");
    if (!r.ok()) return {0, 0};
    return {pair[0], pair[1]};
}

// Duration, width, height and zooms are required. The other members may be absent and then keep
// the value that `Project` starts with or the fallback given here, which lets `write_project` omit
// empty lists.
Project read_project(Reader& r, const Value& v) {
    Object o(r, v, "project");
    Project p;
    p.duration = o.f64("duration");
    p.width = o.u32("width");
    p.height = o.u32("height");
    if (const Value* z = o.need("zooms"))
        p.zooms = r.list<zoom::Zoom>(*z, "zooms", [&](const Value& e) { return read_zoom(r, e); });
    if (const Value* m = o.get("masks"))
        p.masks = r.list<mask::Mask>(*m, "masks", [&](const Value& e) { return read_mask(r, e); });
    // Without a "style" the take keeps `Style::defaults()`, where click effect and idle cursor
    // hiding are on; a style that is present but lacks those two gets them off.
    if (const Value* s = o.get("style")) p.style = read_style(r, *s);
    // Setting `p.blanks` is what turns pause cutting on, so it must stay empty when the document
    // has none.
    if (o.present("blanks")) p.blanks = read_blanks(r, *o.get("blanks"));
    if (const Value* c = o.get("cuts"))
        p.cuts = r.list<blanks::Cut>(*c, "cuts", [&](const Value& e) { return read_cut(r, e); });
    if (const Value* s = o.get("splits"))
        p.splits = r.list<double>(*s, "splits", [&](const Value& e) { return r.f64(e, "splits"); });
    if (const Value* rm = o.get("removed"))
        p.removed = r.list<std::pair<double, double>>(*rm, "removed", [&](const Value& e) { return read_range(r, e); });
    // The fallback has to equal the value `write_project` leaves out, or a take at normal speed
    // would come back changed.
    p.speed = o.f64_or("speed", 1.0);
    if (const Value* m = o.get("music"))
        p.music = r.list<music::Music>(*m, "music", [&](const Value& e) { return read_music(r, e); });
    p.duck = o.f32_nullable("duck");
    p.denoise = o.f32_nullable("denoise");
    return p;
}

// These names are the stored form and must match the list in `read_style`; a new aspect needs an
// entry in both. The last return serves only a value outside the enumeration.
const char* aspect_name(Aspect a) {
    switch (a) {
        case Aspect::Source: return "Source";
        case Aspect::Landscape16x9: return "Landscape16x9";
        case Aspect::Portrait9x16: return "Portrait9x16";
        case Aspect::Square: return "Square";
    }
    return "Source";
}

void write_style(Writer& w, const Style& s) {
    w.begin_object();
    w.key("background");
    w.begin_object();
    // The variant's alternative decides the key, giving the one-key object that `read_background`
    // insists on. An alternative without a branch here would be written as an empty object, which
    // can't be read back.
    if (auto* c = std::get_if<Color>(&s.background)) {
        w.key("Color");
        w.string(c->color);
    } else if (auto* g = std::get_if<Gradient>(&s.background)) {
        w.key("Gradient");
        w.begin_array();
        w.string(g->top);
        w.string(g->bottom);
        w.end_array();
    } else if (auto* i = std::get_if<Image>(&s.background)) {
        w.key("Image");
        w.string(i->path);
    }
    w.end_object();
    w.key("padding"), w.f32(s.padding);
    w.key("radius"), w.f32(s.radius);
    w.key("shadow"), w.boolean(s.shadow);
    w.key("aspect"), w.string(aspect_name(s.aspect));
    w.key("cursor_scale"), w.f32(s.cursor_scale);
    w.key("cursor_smoothing"), w.f64(s.cursor_smoothing);
    // Written even when false, so the stored choice stays explicit.
    w.key("click_effect"), w.boolean(s.click_effect);
    w.key("hide_idle_cursor"), w.boolean(s.hide_idle_cursor);
    w.end_object();
}

// Members with nothing to say are skipped to keep the document short. "zooms" is written even when
// empty, because `read_project` requires it.
void write_project(Writer& w, const Project& p) {
    w.begin_object();
    w.key("duration"), w.f64(p.duration);
    w.key("width"), w.u64(p.width);
    w.key("height"), w.u64(p.height);
    w.key("zooms");
    w.begin_array();
    for (const auto& z : p.zooms) {
        w.begin_object();
        w.key("start"), w.f64(z.start);
        w.key("end"), w.f64(z.end);
        w.key("scale"), w.f32(z.scale);
        w.key("x"), w.f32(z.x);
        w.key("y"), w.f32(z.y);
        w.end_object();
    }
    w.end_array();
    if (!p.masks.empty()) {
        w.key("masks");
        w.begin_array();
        // `mask::most_written_bytes` counts the text of one such entry, so a further member or a
        // longer key here calls for a larger figure there, which in turn lowers `mask::max_count`.
        for (const auto& m : p.masks) {
            w.begin_object();
            w.key("start"), w.f64(m.start);
            w.key("end"), w.f64(m.end);
            w.key("x"), w.f32(m.x);
            w.key("y"), w.f32(m.y);
            w.key("w"), w.f32(m.w);
            w.key("h"), w.f32(m.h);
            w.key("cover"), w.string(m.cover == mask::Cover::Blur ? "Blur" : "Solid");
            w.end_object();
        }
        w.end_array();
    }
    w.key("style");
    write_style(w, p.style);
    // The settings go out whenever they are set, whatever their values, since their presence alone
    // means that pause cutting is on.
    if (p.blanks) {
        w.key("blanks");
        w.begin_object();
        w.key("threshold_db"), w.f32(p.blanks->threshold_db);
        w.key("min_pause_secs"), w.f64(p.blanks->min_pause_secs);
        w.key("margin_secs"), w.f64(p.blanks->margin_secs);
        w.end_object();
    }
    if (!p.cuts.empty()) {
        w.key("cuts");
        w.begin_array();
        for (const auto& c : p.cuts) {
            w.begin_object();
            w.key("start"), w.f64(c.start);
            w.key("end"), w.f64(c.end);
            // Most of the meaning is in the absence: a cut without "keep" is one that is really
            // cut.
            if (c.keep) w.key("keep"), w.boolean(true);
            w.end_object();
        }
        w.end_array();
    }
    if (!p.splits.empty()) {
        w.key("splits");
        w.begin_array();
        for (double s : p.splits) w.f64(s);
        w.end_array();
    }
    if (!p.removed.empty()) {
        w.key("removed");
        w.begin_array();
        for (const auto& [a, b] : p.removed) {
            w.begin_array();
            w.f64(a);
            w.f64(b);
            w.end_array();
        }
        w.end_array();
    }
    // Compares the stored speed exactly, not the one in effect: 1.0 is left out, while 8 is
    // written as 8 although `effective_speed` would clamp it to 4.
    if (p.speed != 1.0) w.key("speed"), w.f64(p.speed);
    if (!p.music.empty()) {
        w.key("music");
        w.begin_array();
        for (const auto& m : p.music) {
            w.begin_object();
            w.key("file"), w.string(m.file);
            w.key("name"), w.string(m.name);
            w.key("start"), w.f64(m.start);
            w.key("end"), w.f64(m.end);
            w.key("from"), w.f64(m.from);
            w.key("volume"), w.f32(m.volume);
            w.key("fade"), w.f64(m.fade);
            w.end_object();
        }
        w.end_array();
    }
    // Tests whether a value is set, not whether it is zero: a stored 0 is written and comes back
    // as 0, while an unset one is left out and comes back unset.
    if (p.duck) w.key("duck"), w.f32(*p.duck);
    if (p.denoise) w.key("denoise"), w.f32(*p.denoise);
    w.end_object();
}

}  // namespace

// The look of a new take, and of a document without a style. It differs from a plain `Style{}`,
// whose shadow, click effect and idle cursor hiding are off.
Style Style::defaults() {
    Style s;
    s.background = Gradient{"#4f46e5", "#db2777"};
    s.padding = 0.06f;
    s.radius = 0.015f;
    s.shadow = true;
    s.aspect = Aspect::Source;
    s.cursor_scale = 1.5f;
    s.cursor_smoothing = 0.08;
    s.click_effect = true;
    s.hide_idle_cursor = true;
    return s;
}

// Hands out the text without the checks that `save_text` makes, so getting a text here doesn't
// mean the project could be saved.
std::string to_json(const Project& project) {
    Writer w(true);
    write_project(w, project);
    return std::move(w.out);
}

// The whole text has to form one project; the first step into it is `read_project`.
Result<Project> parse(std::string_view text) { return base::json::read_document<Project>(text, read_project); }

// The size bound is the one `save_text` checks against, so the two must change together.
Result<Project> Project::load(const std::filesystem::path& path) {
    auto text = TRY(base::files::read(path, max_document_bytes, base::files::Links::Refuse));
    return parse(text);
}

Result<void> Project::save(const std::filesystem::path& path) const {
    // Only the outcome matters here, so the text is dropped.
    TRY_VOID(save_text(path));
    return {};
}

Result<std::string> Project::save_text(const std::filesystem::path& path) const {
    Writer w(true);
    write_project(w, *this);
    // Comes before the size check and the write, so a document with a number that isn't finite
    // ends here as an error and the old file is left alone.
    auto text = TRY(base::json::finished(std::move(w)));
    // A document `load` would refuse must never reach the disk: every later reader would lose the take.
    if (text.size() > max_document_bytes)
        return base::fail("the document would be larger than " + std::to_string(max_document_bytes >> 20) +
                          " MiB, more than can be opened again");
    // The text is returned only once the file has been replaced, so a caller never holds a text
    // that failed to be written.
    TRY_VOID(base::files::write_atomic(path, text));
    return text;
}

}  // namespace quillora_core::project
