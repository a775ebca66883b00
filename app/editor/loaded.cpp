/*
 * Draws the editor screen of one take (stage, transport, timeline and side column) and holds the
 * state they share. Edits from the panels and buttons go through a single Doc, and reading its
 * project here redraws the screen after them. Playback belongs to the player script in the page:
 * the play button and a click on the video call it, and the playhead, playing and stall signals
 * are handed to the code that takes in its messages. Media is loaded from its file first and
 * through the custom protocol once that fails.
 */
#include "app/editor/loaded.h"

#include <chrono>
#include <optional>

#include "app/editor/exporting/export_panel.h"
#include "app/editor/model/actions.h"
#include "app/editor/model/adopt_file.h"
#include "app/editor/model/measure.h"
#include "app/editor/model/music_edits.h"
#include "app/editor/model/reload_loop.h"
#include "app/editor/model/selection.h"
#include "app/editor/panels/blanks_panel.h"
#include "app/editor/panels/clip_panel.h"
#include "app/editor/panels/clock_text.h"
#include "app/editor/panels/css_background.h"
#include "app/editor/panels/mask_panel.h"
#include "app/editor/panels/music_panel.h"
#include "app/editor/panels/noise_panel.h"
#include "app/editor/panels/slider_handlers.h"
#include "app/editor/panels/style_panel.h"
#include "app/editor/panels/transcript_panel.h"
#include "app/editor/panels/zoom_panel.h"
#include "app/editor/preview/preview_feed.h"
#include "app/editor/preview/preview_messages.h"
#include "app/editor/preview/sound_output.h"
#include "app/editor/preview/stage_masks.h"
#include "app/editor/preview/stage_recording.h"
#include "app/editor/preview/timeline_rows.h"
#include "app/measure/measure.h"
#include "desktop_kit/library/pick.h"
#include "desktop_kit/services/media.h"
#include "desktop_kit/ui/library/picker.h"
#include "render/compose_cursor.h"
#include "ui/file_url.h"

namespace quillora::editor {

using namespace ui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace pick = desktop_kit::library::pick;
using desktop_kit::library::Role;

namespace {

// Only asks the player script to toggle; the playing signal isn't touched here, so the button's
// sign changes when that signal does and not with the click.
void toggle_play() { eval("window.tw.toggle()"); }

// Used both as an option's value, which slider_value reads back on a change, and as its label
// before the multiplication sign, so it has to stay a plain number.
std::string speed_text(double speed) { return number(speed); }

// The stage: background, the card with the video and the hidden areas, the click ring, the
// cursor. The player script owns the inline positions of everything with a "tw-" id.
Node stage(const std::string& background, const std::string& video_src, const StageMasksProps& masks, Signal<bool> in_app,
           Signal<bool> cant_play) {
    // The masks lie inside the content element with the video, so moving or scaling that element
    // carries them along. The ripple and the cursor are its siblings and need positions of their
    // own.
    return div(cls("stage-wrap"),
               div(id("tw-stage"), cls("stage"), div(cls("background"), inline_style("background: " + background)),
                   div(id("tw-content"), cls("content"),
                       video(id("tw-video"), src(video_src), attr("preload", "auto"), attr("playsinline", ""),
                             on_click(toggle_play), on_loadedmetadata([cant_play] { cant_play.set(false); }),
                             on_error([in_app, cant_play] {
                                 // Two failures are needed before the screen gives up. The first
                                 // sets in_app, which makes Loaded hand the video its custom
                                 // protocol address; an error after that sets cant_play. Metadata
                                 // that loads later clears cant_play again.
                                 if (!in_app.peek()) in_app.set(true);
                                 else cant_play.set(true);
                             })),
                       component(StageMasks, masks, "stage-masks")),
                   div(id("tw-ripple"), cls("ripple")),
                   svg(id("tw-cursor"), cls("cursor"),
                       attr("viewBox", "0 0 20 " + number(quillora_render::compose::cursor_box_height)),
                       path(attr("d", quillora_render::compose::cursor_svg_path()), attr("fill", "#000"),
                            attr("stroke", "#fff"), attr("stroke-width", "1.6"), attr("stroke-linejoin", "round")))));
}

Node speed_chooser(const Doc& doc, double effective) {
    std::vector<Node> options;
    // The comparison is exact, so an effective speed that isn't one of the listed values leaves no
    // option marked.
    for (double s : speeds)
        options.push_back(option(value(speed_text(s)), selected(effective == s), speed_text(s) + "\u00D7"));
    return label(cls("speed"), title("How fast the video plays: the preview and the export"), "Speed ",
                 select(on_change([doc](Event& e) {
                            auto v = panels::slider_value(e.value);
                            // A value that can't be read as a number leaves the project as it was.
                            if (!v) return;
                            doc.live([&](Project& p) { p.speed = *v; });
                            // A choice from the list is complete at once, so it is settled here
                            // instead of waiting for the loop in Loaded that settles edits once
                            // they are still.
                            doc.settle();
                        }),
                        options));
}

}  // namespace

Node Loaded(const LoadedProps& props) {
    const fs::path folder = props.folder;
    const auto log = props.log;
    // Made on the first draw and kept, so a later props.project isn't taken up, and a new folder
    // in the props wouldn't move the document to it. Another take needs a Loaded of its own.
    const Doc doc = use_once([&] { return Doc::create(folder, props.project); });
    use_task([doc] { return keep_reloaded(doc); });
    // Settles a live edit whose end nobody reported. It wakes every still_tick and leaves it to
    // the document to decide whether the edit has rested long enough; the loop has no end of its
    // own.
    use_task([doc]() -> Task {
        for (;;) {
            co_await sleep(Doc::still_tick);
            doc.settle_if_still();
        }
    });
    auto playhead = use_signal(0.0);
    // The stage masks get this derived stretch instead of the playhead. Loaded itself only peeks
    // at the playhead, in handlers; reading it in the body would redraw the whole screen each time
    // it moves.
    const auto stage_stretch = use_memo([playhead] { return stage_window(playhead.read()); });
    // Starts from the measure in the props; use_served_media and the music, blanks and noise
    // panels then share this one signal.
    auto measure = use_signal([&] { return props.measure; });
    auto playing = use_signal(false);
    // The signals are given by position and three of them have the same type, so two in the wrong
    // order would still compile and select the wrong kind of item.
    const Selection selection{
        use_signal<std::optional<size_t>>(std::nullopt),
        use_signal<std::optional<Range>>(std::nullopt),
        use_signal<std::optional<size_t>>(std::nullopt),
        use_signal<std::optional<size_t>>(std::nullopt),
    };
    // All of the recording's sound tracks are heard: one with several plays from its mixed copy.
    const auto played = use_stage_recording(folder, playing);
    const auto played_file = use_memo([played] { return ui::held_file_url(played.read().file); });
    use_drop([doc, folder] {
        // Live edits of a gesture the screen didn't see end (a slider held as another take is
        // chosen) are kept as the edit they were.
        doc.settle();
        // The project is read after settling, so the copies are judged against the edit just kept
        // and not against the state before it.
        music::remove_unused_copies(folder, doc.project.peek());
    });
    // Anything but a regular file goes through the custom protocol, which refuses it.
    auto in_app = use_signal(!played_file.peek());
    auto cant_play = use_signal(false);
    const Measurer measurer = [](const fs::path& f) { return quillora::measure::measure(f); };
    auto served = use_served_media(folder, doc, measure, in_app, measurer);
    use_preview_track(doc, log);
    // Where nothing can be heard the player plays without sound from the first Play, and the
    // screen says so once it plays, until an output comes.
    const auto soundless = use_sound_output();
    auto told_soundless = use_signal(false);
    const auto actions = use_actions(folder, selection, playhead, log, doc);
    const auto mask_lane = use_mask_lane(doc);
    auto picker_open = use_signal(false);
    // Given to both the transcript and the export panel below, so that a change of the transcript
    // can pass between them.
    auto transcript_changed = use_signal(0u);
    // A folder name needn't be valid UTF-8. This text is only for the picker to show; paths are
    // built from the folder itself.
    const auto take_name = use_once([&] { return lossy_utf8(folder.filename().native()); });
    auto stalled = use_signal(Stall::None);
    // The actions given here are the ones the transport buttons call, so a request from the page
    // and a click change the document in the same way.
    use_preview_messages(PreviewState{playhead, playing, stalled, selection, doc, actions});
    // The notice comes with the first play without an output and outlasts a pause: soundless and
    // stopped shows nothing, Play sets it, a pause leaves it, and an output clears it.
    // told_soundless is peeked at because the effect writes it, and reading it would make the
    // effect depend on its own result.
    use_effect([soundless, playing, told_soundless] {
        if (!soundless.read()) {
            if (told_soundless.peek()) told_soundless.set(false);
        } else if (playing.read() && !told_soundless.peek()) {
            told_soundless.set(true);
        }
    });
    // Made once, so the picker gets the same callbacks on every draw. What they capture from the
    // first draw are signals and handles, which still lead to the current state later.
    const auto& callbacks = use_once([=] {
        return std::pair{Callback<void(std::vector<fs::path>)>([=](std::vector<fs::path> paths) {
                             picker_open.set(false);
                             // An empty choice just closes the picker, with no error.
                             if (paths.empty()) return;
                             // The first path that counts as a song is added and the others are
                             // left; only when there is none does the error name the first path
                             // chosen.
                             if (auto song = music::first_song(paths))
                                 actions.add_song(*song);
                             else
                                 doc.error.set(music::not_a_song(paths.front()));
                         }),
                         Callback<void()>([=] { picker_open.set(false); })};
    });

    const Project& project = doc.project.read();
    const bool app_media = in_app.read();
    auto media_url = [app_media](const std::string& url) {
        return app_media ? desktop_kit::media::in_app_path(url) : url;
    };
    std::optional<std::string> picture;
    if (const auto& s = served.read()) picture = media_url(s->second);
    // The recording itself from its file, which the page's media player reads at once; through
    // the custom protocol once that failed.
    const auto& recording = played.read().served;
    // Either address can be absent, and the video then gets an empty source. It doesn't fall back
    // on the other kind, so a file address that failed isn't tried again once in_app is set.
    const std::string video_src =
        app_media ? (recording ? media_url(*recording) : std::string())
                  : (played_file.read() ? played_file.read()->url : std::string());

    const auto zoom = selection.zoom.read();
    const auto clip = selection.clip.read();
    const auto song = selection.music.read();
    const auto mask = selection.mask.read();
    Node chosen_panel;
    // The cases dereference the selection they belong to, so side_panel may name a kind only when
    // that selection is set. Style is the one case that needs none.
    switch (side_panel(project, zoom, clip, song, mask)) {
        case SidePanel::Mask:
            chosen_panel = component(panels::MaskPanel, {doc, selection.mask, *mask}, "mask-panel");
            break;
        case SidePanel::Zoom:
            chosen_panel = component(panels::ZoomPanel, {doc, selection.zoom, *zoom}, "zoom-panel");
            break;
        case SidePanel::Clip:
            chosen_panel = component(panels::ClipPanel, {doc, selection.clip, clip->first, clip->second}, "clip-panel");
            break;
        case SidePanel::Music:
            chosen_panel = component(panels::MusicPanel, {folder, doc, selection.music, measure, *song}, "music-panel");
            break;
        case SidePanel::Style:
            chosen_panel = component(panels::StylePanel, {folder, picture, doc}, "style-panel");
            break;
    }

    Node picker;
    // The picker is part of the screen only while this is set; both of its callbacks clear the
    // signal, which takes it away again.
    if (picker_open.read()) {
        auto want = pick::Want::create("quillora", "Music for this video")
                        .roles({Role::Audio, Role::Source})
                        .extensions(music::song_extensions)
                        .about(take_name);
        picker = component(desktop_kit::ui::picker::FilePicker, {std::move(want), callbacks.first, callbacks.second});
    }

    const auto& error = doc.error.read();
    // At most one of the three playback errors shows: cant_play hides both stall texts, and
    // stalled holds a single value. The document's own error, such as a refused song, has its
    // place under the timeline and can show beside them.
    return div(
        cls("editor"),
        div(cls("canvas"), stage(css_background(project.style.background, picture), video_src,
                                    StageMasksProps{doc, selection.mask, stage_stretch}, in_app, cant_play),
            cant_play.read() ? p(cls("error"), "The recording can't be played here.") : Node{},
            stalled.read() == Stall::Held && !cant_play.read()
                ? p(cls("error"), "The recording can't be played here: its playback doesn't start, even without sound.")
                : Node{},
            stalled.read() == Stall::Unread && !cant_play.read()
                ? p(cls("error"), "The recording can't be read here: its playback waits for data that doesn't come.")
                : Node{},
            told_soundless.read() ? p(cls("hint"), no_sound_output) : Node{},
            div(cls("transport"),
                button(cls("play"), on_click(toggle_play), playing.read() ? "\u275A\u275A" : "\u25B6"),
                span(cls("time"), span(id("tw-time"), "0:00"), " / " + minutes_clock(project.video_duration())),
                // Shown by the player while it plays without sound because the sound held it.
                span(id("tw-muted"), cls("hint"), attr("hidden", ""),
                     title("The preview plays without sound until the next Play"), "sound off"),
                speed_chooser(doc, project.effective_speed()), div(cls("spacer")),
                button(title("S \u2014 then click a clip to remove it"), on_click([actions] { actions.split(); }), "Split"),
                button(title("Z"), on_click([actions] { actions.zoom(); }), "+ Zoom"),
                button(title("H \u2014 cover something confidential from the playhead"),
                       on_click([actions] { actions.hide(); }), "+ Hide"),
                button(title("A song from the playhead. M stops it or starts it again there"),
                       disabled(actions.copying.read()), on_click([picker_open, doc, playhead] {
                           // Refused before a song is chosen: nothing is copied or added to the library.
                           if (!actions::room_for_song(doc.project.peek(), playhead.peek()))
                               return doc.error.set(std::string(actions::no_room_for_music));
                           // The chosen song comes back through the first of the two callbacks
                           // above, which closes the picker and then calls add_song.
                           picker_open.set(true);
                       }),
                       actions.copying.read() ? "Copying the song\u2026" : "+ Music"),
                button(title("Ctrl+Z"), on_click([doc] { doc.undo(); }), "Undo"),
                button(title("Ctrl+Shift+Z"), on_click([doc] { doc.redo(); }), "Redo")),
            div(id("tw-timeline"), cls("timeline"), component(TimelineRows, timeline_rows_props(doc, selection, mask_lane.read())),
                div(id("tw-playhead"), cls("playhead"))),
            error ? p(cls("error"), *error) : Node{}),
        aside(cls("inspector"), chosen_panel, component(panels::BlanksPanel, {folder, doc, measure}, "blanks-panel"),
              component(panels::NoisePanel, {doc, measure}, "noise-panel"),
              component(transcript::TranscriptPanel, {folder, nullptr, transcript_changed}, "transcript-panel"),
              component(exporting::ExportPanel, {folder, doc, nullptr, transcript_changed}, "export-panel")),
        picker);
}

}  // namespace quillora::editor
