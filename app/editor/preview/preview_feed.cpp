/*
 * Keeps the page's player in step with the document, through scripts run in the page and two
 * routes it can fetch from. use_preview_track loads the player, then sends each new track under a
 * rising number, whole or as a head whose full text the page fetches. use_served_media shares the
 * background picture and the songs, starts the loudness measurement when the project needs it, and
 * sends the music again when anything it is built from changes. The player has to be loaded first,
 * because calls made without window.tw do nothing.
 */
#include "app/editor/preview/preview_feed.h"

#include <functional>
#include <thread>

#include "app/editor/preview/preview_track.h"
#include "base/json_write.h"
#include "desktop_kit/services/media.h"
#include "ui/hooks.h"
#include "ui/script.h"

namespace quillora::editor {

namespace {

constexpr double duck_ramp = 0.3;

std::string url_for(const std::string& url, bool in_app) { return in_app ? desktop_kit::media::in_app_path(url) : url; }

// Answers on a thread of its own: a long read, or a copy of megabytes into fresh memory, never
// holds the UI thread or another request.
void answer_apart(std::function<void()> serve, const ui::Responder& respond) {
    // std::thread throws when no thread can be started. By then serve may have been moved from, so
    // respond comes separately and the request still gets an answer.
    try {
        std::thread(std::move(serve)).detach();
    } catch (...) {
        respond(ui::SchemeResponse{500, {}, {}});
    }
}

void answer_media(ui::SchemeRequest request, ui::Responder respond) {
    // The request is moved and the responder copied into the closure, since the detached thread
    // outlives this call.
    answer_apart(
        [request = std::move(request), respond]() {
            auto r = desktop_kit::media::in_app_response({request.path, request.headers});
            respond(ui::SchemeResponse{r.status, std::move(r.headers), std::move(r.body)});
        },
        respond);
}

}  // namespace

// Takes a single name only, so that joining it to the take's folder stays directly inside:
// "bg.png" passes, while "a/bg.png", "/bg.png" and ".." don't. A leading slash would otherwise
// make the path join drop the folder altogether.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string music_script(const Project& project, const std::map<std::string, std::string>& songs,
                         const Measure& measure, bool in_app) {
    base::json::Writer items(false);
    items.begin_array();
    for (const auto& placed : project.placed_music()) {
        if (placed.index >= project.music.size()) continue;
        auto song = songs.find(project.music[placed.index].file);
        // A song without a URL yet is left out; the script is made again once the table of songs
        // gains it. "index" stays the place in project.music, so it can differ from the place in
        // this array.
        if (song == songs.end()) continue;
        items.begin_object();
        items.key("at");
        items.f64(placed.at);
        items.key("fade_in");
        items.f64(placed.fade_in);
        items.key("fade_out");
        items.f64(placed.fade_out);
        items.key("from");
        items.f64(placed.from);
        items.key("index");
        items.u64(placed.index);
        items.key("until");
        items.f64(placed.until);
        items.key("url");
        items.string(url_for(song->second, in_app));
        items.key("volume");
        items.f32(placed.volume);
        items.end_object();
    }
    items.end_array();

    std::string duck = "null";
    // Ducking needs both the project's level and a finished measurement. Until then the page gets
    // null and plays the music without it.
    const auto* loudness = measured(measure);
    if (project.duck && loudness) {
        base::json::Writer d(false);
        d.begin_object();
        d.key("level");
        d.f32(*project.duck);
        d.key("ramp");
        d.f64(duck_ramp);
        d.key("spans");
        d.begin_array();
        for (const auto& [from, to] : project.speaking(*loudness)) {
            d.begin_array();
            d.f64(from);
            d.f64(to);
            d.end_array();
        }
        d.end_array();
        d.end_object();
        duck = std::move(d.out);
    }
    return "window.tw && window.tw.setMusic(" + items.out + ", " + duck + ")";
}

// Cuts just after the opening bracket of the first "frames" and closes the text again, so
// {"a":1,"frames":[5,6]} becomes {"a":1,"frames":[]}. Whatever follows the frames is dropped too,
// so members the head must carry have to be written before them.
std::string track_head(const std::string& track) {
    constexpr std::string_view frames = "\"frames\":[";
    const size_t at = track.find(frames);
    if (at == std::string::npos) return "null";
    return track.substr(0, at + frames.size()) + "]}";
}

void use_preview_track(const Doc& doc, const LogSignal& log) {
    // Before anything else reaches the page, so the connection and the calls find window.tw.
    ui::use_once([] {
        ui::eval(player_script);
        return true;
    });
    auto text = use_track_text(doc, log);
    // The number of the last track sent; the page starts without one, and the first is built
    // off the UI thread.
    auto sent = ui::use_once([] { return std::make_shared<uint64_t>(0); });
    // Route handlers run on the UI thread, as the text's signal wants. The page's worker reads
    // across origins, through the loopback bridge: a refusal says so too, or the worker would
    // take an overtaken track for a program it can't reach.
    ui::use_route("track", [text, sent](ui::SchemeRequest request, ui::Responder respond) {
        // Only the newest number is answered: once track 3 is sent, a request for /track/2 gets
        // 404. Zero means that nothing has been sent.
        if (*sent == 0 || request.path != "/track/" + std::to_string(*sent))
            return respond({404, {{"Access-Control-Allow-Origin", "*"}}, {}});
        // The text is picked up here on the UI thread; only the copying of its contents is left to
        // the other thread.
        answer_apart(
            [track = text.peek(), respond] {
                respond({200,
                         {{"Content-Type", "application/json"},
                          {"Cache-Control", "no-store"},
                          {"Access-Control-Allow-Origin", "*"}},
                         *track});
            },
            respond);
    });
    ui::use_effect([text, sent] {
        const std::string& track = *text.read();
        // Before the first track is built there is nothing to send, and the number stays 0.
        if (track.empty() && *sent == 0) return;
        // The number moves on before the script runs, so the page's fetch already finds the route
        // expecting it.
        const std::string number = std::to_string(++*sent);
        if (track.size() > inline_track_limit)
            ui::eval("window.tw && window.tw.fetchTrack(" + number + ", " + track_head(track) + ")");
        else
            ui::eval("window.tw && window.tw.setTrack(" + track + ", " + number + ")");
    });
}

ui::Signal<ServedPicture> use_served_media(const std::filesystem::path& folder, const Doc& doc,
                                           const ui::Signal<Measure>& measure, const ui::Signal<bool>& in_app,
                                           const Measurer& measurer) {
    ui::use_route("media", answer_media);
    auto picture = ui::use_signal<ServedPicture>(std::nullopt);
    auto songs = ui::use_signal(std::map<std::string, std::string>());

    ui::use_effect([=] {
        const auto& background = doc.project.read().style.background;
        auto* image = std::get_if<quillora_core::project::Image>(&background);
        std::optional<std::string> wanted;
        if (image && plain_name(image->path)) wanted = image->path;
        // peek, not read: this effect sets the picture itself and must not be run again by that.
        const ServedPicture& served = picture.peek();
        // The same name keeps its URL, so other edits of the project don't publish the picture
        // anew.
        if (served && wanted && served->first == *wanted) return;
        if (served) desktop_kit::media::unpublish(served->second);
        if (!wanted) {
            if (served) picture.set(std::nullopt);
            return;
        }
        auto url = desktop_kit::media::share(folder / *wanted);
        // A failed share leaves no picture, so the next change of the project tries again.
        picture.set(url ? ServedPicture(std::pair{*wanted, *url}) : std::nullopt);
    });

    ui::use_effect([=] {
        const Project& project = doc.project.read();
        std::map<std::string, std::string> added;
        for (const auto& piece : project.music) {
            // Songs are only added to the table, never removed, so a URL the page already has
            // stays the same. The check of added covers two pieces that use one file.
            if (!plain_name(piece.file) || songs.peek().contains(piece.file) || added.contains(piece.file)) continue;
            if (auto url = desktop_kit::media::share(folder / piece.file)) added.emplace(piece.file, *url);
        }
        // Leaving before write() keeps the table untouched when no song is new, so the music isn't
        // sent again on its account.
        if (added.empty()) return;
        auto table = songs.write();
        table->merge(added);
    });

    ui::use_effect([=] {
        const Project& project = doc.project.read();
        if (!project.duck && !project.denoise) return;
        // Any state but NotMeasured ends here, so a change of the measurement doesn't start
        // another one by itself.
        if (!std::holds_alternative<measure_state::NotMeasured>(measure.read())) return;
        start_measuring(folder, doc, measure, measurer, false);
    });

    ui::use_effect([=] {
        // All four are taken with read(), so a change in any of them sends the whole music list
        // again.
        ui::eval(music_script(doc.project.read(), songs.read(), measure.read(), in_app.read()));
    });
    return picture;
}

}  // namespace quillora::editor
