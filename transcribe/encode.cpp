#include <bit>
#include <thread>

#include "export/ffmpeg/tools.h"
#include "transcribe/sound.h"

namespace quillora_transcribe {
namespace fs = std::filesystem;
namespace process = base::process;

Result<std::string> encode(const fs::path& ffmpeg, std::span<const float> samples) {
    auto command = quillora_export::tools::command(ffmpeg);
    command.argv.insert(command.argv.end(), {"-v", "error", "-nostdin", "-f", "f32le", "-ar", std::to_string(sample_rate),
                                             "-ac", "1", "-i", "-", "-c:a", "libmp3lame", "-b:a", "32k", "-f", "mp3", "-"});
    command.input = process::In::Pipe;
    command.output = process::Out::Stream;
    command.error = process::Out::Null;
    // spawn() ignores SIGPIPE for the process: an encoder that stops reading makes the feeder's
    // write an error instead of ending the program.
    auto child = process::spawn(command);
    if (!child) return std::unexpected(base::context("Starting ffmpeg", child.error()));
    if (process::input_descriptor(*child) < 0) return base::fail("ffmpeg input");
    if (process::output_descriptor(*child) < 0) return base::fail("ffmpeg output");

    // The samples' own bytes are the little-endian floats ffmpeg reads: no copy is made.
    static_assert(std::endian::native == std::endian::little);
    const std::string_view bytes(reinterpret_cast<const char*>(samples.data()), samples.size_bytes());
    Result<void> fed;
    bool feeder_failed = false;
    std::thread feeder;
    try {
        feeder = std::thread([&] {
            try {
                fed = process::write(*child, bytes);
            } catch (...) {
                feeder_failed = true;
            }
            process::close_input(*child);
        });
    } catch (const std::system_error& e) {
        return base::fail("Feeding ffmpeg failed: " + std::string(e.what()));
    }

    std::string mp3;
    std::vector<char> buffer(1 << 16);
    Result<void> read_ok;
    for (;;) {
        auto n = process::read(*child, buffer);
        if (!n) {
            read_ok = std::unexpected(n.error());
            // Nobody reads any more: the encoder must not block the feeder for good.
            process::kill(*child);
            break;
        }
        if (*n == 0) break;
        mp3.append(buffer.data(), *n);
    }
    feeder.join();
    if (!read_ok) return std::unexpected(read_ok.error());
    if (feeder_failed) return base::fail("Feeding ffmpeg failed");
    if (!fed) return std::unexpected(fed.error());
    auto finished = process::wait(*child);
    if (!finished) return std::unexpected(finished.error());
    if (!finished->ok() || mp3.empty()) return base::fail("ffmpeg couldn't encode the sound to send");
    return mp3;
}

}  // namespace quillora_transcribe
