#pragma once
// The state of one running writer, shared by its reader thread, its watchdog and its owner.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/process.h"
#include "capture/ffmpeg/writer.h"

namespace quillora_capture::ffmpeg {

struct WriterState {
    std::filesystem::path ffmpeg, file;
    base::process::Child grabber;  // the picture's grab, when there is a picture
    base::process::Child child;    // the ffmpeg that writes the file
    std::thread reader;
    std::thread watchdog;
    bool picture = true;
    bool fed = false;  // the program hands the grab its frames: the movie begins at its first
    uint32_t fps = 30;
    bool interrupted = false;
    // Read by the watchdog.
    std::atomic<bool> stop_asked{false};
    // The grab or the writing had ended by itself when the stop was asked for.
    bool ended_first = false;
    // The grab had ended by itself then: an end after it comes of the stop's own signal.
    bool grab_ended_before_stop = false;
    // Written by the reader thread, read after it was joined.
    long long frames = 0;
    long long out_time_us = 0;
    // Frames written (sound alone: microseconds written): what grows while the recording moves.
    std::atomic<long long> progress{0};
    // The recorder the watchdog found stuck and ended, in the program's words; read after the
    // watchdog was joined.
    std::optional<std::string> hung;
    // Sound alone: the longest time it stood still while recording; written by the watchdog.
    double stood = 0;
    std::optional<WriterEnd> end;

    ~WriterState() {
        if (child.pid > 0 && !end) {
            ask_to_stop_child();
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!exited() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            base::process::kill(child);
        }
        {
            // The grab is ended here: a first frame told late signals it no more.
            std::lock_guard lock(mutex);
            grab_stop_waits = false;
        }
        if (grabber.pid > 0) base::process::kill(grabber);
        if (reader.joinable()) reader.join();
        if (watchdog.joinable()) watchdog.join();
    }

    void stop_asked_by_inputs() {
        if (stop_asked) return;
        ended_first = exited();
        stop_asked = true;
    }

    void ask_to_stop_child() {
        if (stop_asked) return;
        grab_ended_before_stop = grabber.pid > 0 && base::process::ended(grabber);
        ended_first = exited() || grab_ended_before_stop;
        stop_asked = true;
        if (grabber.pid <= 0) {
            (void)base::process::write(child, "q");
            return;
        }
        {
            // An encoder still starting (a busy computer's start) has no frame yet, and the
            // grab's first frames may all lie before time 0: the grab goes on until the encoder
            // has one, so the take has its picture. The reader ends it then.
            std::lock_guard lock(mutex);
            if (!first_frame) {
                grab_stop_waits = true;
                return;
            }
        }
        // The encoder ends by itself once it has written what the grabber left in the pipe.
        ::kill(grabber.pid, SIGINT);
    }

    // The encoder wrote its first frame: a stop that waited for it ends the grab now.
    void first_frame_written() {
        std::lock_guard lock(mutex);
        first_frame = true;
        if (grab_stop_waits && grabber.pid > 0) ::kill(grabber.pid, SIGINT);
        grab_stop_waits = false;
    }

    bool exited() {
        // The reader ends when ffmpeg's output closes, which happens when ffmpeg ends.
        std::lock_guard lock(mutex);
        return output_closed;
    }

    // Waits until ffmpeg's output closes or the time is up; true when it closed.
    bool wait_closed(std::chrono::steady_clock::duration limit) {
        std::unique_lock lock(mutex);
        return closed_changed.wait_for(lock, limit, [&] { return output_closed; });
    }

    std::mutex mutex;
    std::condition_variable closed_changed;
    bool output_closed = false;
    bool first_frame = false;      // the encoder wrote a frame
    bool grab_stop_waits = false;  // a stop came before it, and ends the grab once it comes
};

// Ends the writer's recorders when they stop responding; returns once ffmpeg's output closed.
void watch(WriterState& state);

}  // namespace quillora_capture::ffmpeg
