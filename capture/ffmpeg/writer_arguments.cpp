// The writer's ffmpeg arguments: its inputs, each track's filter on the take's one clock, the
// encoder and the fragmented movie.
#include <algorithm>
#include <cstdio>
#include <thread>

#include "capture/ffmpeg/writer.h"
#include "capture/sound/pulse_reader.h"

namespace quillora_capture::ffmpeg {

namespace {
// How far a sound packet's stamp may fall behind the one before it without the clock having
// been set back: a fragment's worth of the server's timing, and more.
constexpr const char* sound_jitter = "0.1";
}  // namespace

uint32_t encoder_threads(const Picture&, uint32_t cores) {
    // The threads share the slices of one frame, so they add no pictures of their own to hold;
    // past 8 they add little speed.
    return std::clamp<uint32_t>(cores, 1, 8);
}
std::vector<std::string> writer_arguments(const WriterSpec& spec, double wall_start) {
    char t[64];
    std::snprintf(t, sizeof t, "%.6f", wall_start);
    // Errors, and the first frame's grab time, which is told at the info level; each line says
    // its level.
    std::vector<std::string> a = {"-hide_banner", "-nostats", "-loglevel", spec.picture ? "level+info" : "error", "-y"};
    // Each track is filtered on its own: one graph shared by every track runs at its slowest
    // input's pace, and a sound input waiting for the server would hold the picture back.
    std::vector<std::string> outputs;
    int index = 0, sounds = 0;
    if (auto& p = spec.picture) {
        // The grabber's frames, from the pipe on standard input.
        a.insert(a.end(), {"-thread_queue_size", std::to_string(waiting_frames(*p)), "-probesize", "32",
                           "-analyzeduration", "0", "-f", "nut", "-i", "pipe:0"});
        // Only the frames grabbed are encoded, each at its grab time: a busy computer gets fewer
        // frames, never more work. The first stands from time 0 on, as the picture was there
        // before ffmpeg saw it; its grab time is told (an info line holding only the number),
        // as the frames left out are counted from it. Each new longest time between two frames
        // from the second on is told too (a warning line holding only the number): how long the
        // picture stood still. The first frame stands in for the start, while the encoder starts.
        // A grab started ahead of time 0 leaves out its frames from before it; from the first
        // frame kept on, the grab's own times are steady.
        // Frames the program hands over begin the movie with its first one instead: where the
        // grab started after time 0 the take's time 0 moves to that frame, and its sound and
        // pointer follow it there, so no picture stands for a moment it never showed.
        const std::string later = p->fed ? "PTS-STARTPTS" : "PTS-" + std::string(t) + "/TB";
        outputs.insert(outputs.end(),
                       {"-map", "0:v", "-filter:v:0",
                        "select='gte(t," + std::string(t) + ")+gt(selected_n,0)',setpts='if(eq(N,0),0*print(T-" + std::string(t) + ")," + later +
                            ")+0*if(gt(N,1)*gt(T-ld(0),ld(1)),print(st(1,T-ld(0)),24))+0*st(0,T)'"});
        ++index;
    }
    auto sound = [&](const std::string& device, bool monitor, const std::optional<std::filesystem::path>& raw) {
        if (raw) {
            // Samples from time 0 on, each where it was heard, counted from the first.
            a.insert(a.end(), {"-thread_queue_size", "1024", "-f", sound::raw_format, "-ar", std::to_string(sound::raw_rate),
                               "-ac", std::to_string(sound::raw_channels), "-i", "file:" + raw->string()});
            outputs.insert(outputs.end(), {"-map", std::to_string(index) + ":a", "-filter:a:" + std::to_string(sounds),
                                           "aresample=async=1:first_pts=0"});
            ++index;
            ++sounds;
            return;
        }
        // Sound packets are small: a long queue costs little and rides out a busy moment.
        // 20 ms fragments: the server's default buffer of up to 2 s would be lost at the stop.
        a.insert(a.end(), {"-thread_queue_size", "1024", "-probesize", "32", "-analyzeduration", "0", "-f", "pulse",
                           "-fragment_size", "3840"});
        // For its first second a monitor of an output that was idle reports a latency of up to
        // 0.7 s while its sound arrives at once, which would set the sound early and leave a gap
        // after it: its fragments are stamped when they arrive, which is where they end.
        if (monitor) a.insert(a.end(), {"-use_wallclock_as_timestamps", "1"});
        a.insert(a.end(), {"-i", device});
        // The wall clock may be set back while the sound is recorded: by the rule the picture's
        // grab follows, a packet stamped before the one ahead of it, by more than the stamps'
        // jitter, follows on from where the sound had got to, and so do the packets after it.
        // ld(0) is where the sound got to, ld(1) what the clock was set back by so far, ld(2) the
        // last packet's time. Packets that arrive in a burst after a busy moment keep their
        // stamps: those never go back.
        std::string shift = "asetpts='st(1,if(lt(T+ld(1),ld(2)-" + std::string(sound_jitter) +
                            "),ld(0)-T,ld(1)));st(2,T+ld(1));st(0,T+ld(1)+NB_SAMPLES/SR);(T+ld(1)-" + std::string(t) +
                            (monitor ? "-NB_SAMPLES/SR" : "") + ")/TB'";
        outputs.insert(outputs.end(), {"-map", std::to_string(index) + ":a", "-filter:a:" + std::to_string(sounds),
                                       shift + ",aresample=async=1:first_pts=0"});
        ++index;
        ++sounds;
    };
    if (spec.microphone) sound(*spec.microphone, false, spec.microphone_raw);
    if (spec.system_sound) sound(*spec.system_sound, true, spec.system_sound_raw);
    // One clock for every track: the inputs keep their wall-clock times and are shifted by the
    // same instant, so sound that opens late stays where it happened.
    a.push_back("-copyts");
    a.insert(a.end(), outputs.begin(), outputs.end());
    if (auto& p = spec.picture) {
        // A time base fine enough for any grab time; a key frame at least every second, so a
        // fragment a second reaches the disk however few frames the grab took.
        a.insert(a.end(), {"-fps_mode", "passthrough", "-enc_time_base", "1:90000", "-force_key_frames",
                           "expr:gte(t,n_forced)"});
        std::string threads = std::to_string(encoder_threads(*p, std::max(1u, std::thread::hardware_concurrency())));
        if (p->hevc) a.insert(a.end(), {"-c:v", "libx265", "-tag:v", "hvc1", "-preset", "ultrafast", "-threads", threads});
        else a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-threads", threads, "-x264-params",
                                "rc-lookahead=0:sync-lookahead=0:sliced-threads=1"});
        a.insert(a.end(), {"-pix_fmt", "yuv420p", "-g", std::to_string(p->fps)});
    }
    if (sounds > 0) {
        a.insert(a.end(), {"-c:a", "aac"});
        // The picture ends where the grab stopped; the sound, which never ends by itself, ends there too.
        if (spec.picture) a.push_back("-shortest");
    }
    // A fragment a second reaches the disk: a killed recording or a full disk leaves a
    // playable file short of at most its last second.
    // Key frames cut the picture's fragments; sound alone, all key frames to the muxer, is cut by time.
    if (!spec.picture) a.insert(a.end(), {"-frag_duration", "1000000"});
    a.insert(a.end(), {"-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-flush_packets", "1",
                       "-progress", "pipe:1", "-stats_period", "0.1", "-f", "mov", spec.file.string()});
    return a;
}

}  // namespace quillora_capture::ffmpeg
