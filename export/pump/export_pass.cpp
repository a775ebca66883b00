/*
 * Starts two ffmpeg processes, has pump() carry the frames from one to the other, waits for both
 * and reduces the three outcomes to one result. The pump's own failure is judged before the exit
 * codes, because children killed after it would report failures that are mere consequences.
 */
#include "export/pump/export_pass.h"

#include "base/process.h"
#include "export/ffmpeg/tools.h"
#include "export/sound/sound_text.h"

namespace quillora_export {

namespace proc = base::process;

namespace {

std::string trimmed(const proc::Finished& f) { return sound::error_text(f.error); }

}  // namespace

Result<void> run_pass(const Pass& pass, const quillora_render::Scene& scene,
                      const quillora_core::blanks::Timeline& timeline,
                      const quillora_render::compose::Compositor& compositor, const Pumping& pumping,
                      Progress& progress, const std::atomic<bool>& cancel) {
    auto decode = tools::command(pass.ffmpeg);
    decode.argv.insert(decode.argv.end(), pass.decoder.begin(), pass.decoder.end());
    decode.input = proc::In::Inherit;
    decode.output = proc::Out::Stream;
    decode.error = proc::Out::Collect;
    auto decoder = proc::spawn(decode);
    if (!decoder) return std::unexpected(context("Starting ffmpeg", failed(decoder.error())));

    auto encode = tools::command(pass.ffmpeg);
    encode.argv.insert(encode.argv.end(), pass.encoder.begin(), pass.encoder.end());
    encode.input = proc::In::Pipe;
    encode.output = proc::Out::Null;
    encode.error = proc::Out::Collect;
    // The caption filter names captions.srt without a folder, so ffmpeg looks for it in this
    // working folder.
    encode.cwd = pass.encoder_folder;
    auto encoder = proc::spawn(encode);
    if (!encoder) {
        // The decoder ends on its own once nobody reads it; its handle reaps it.
        proc::close_output(*decoder);
        return std::unexpected(context("Starting ffmpeg", failed(encoder.error())));
    }

    auto pumped = pump(*decoder, *encoder, scene, timeline, compositor, pumping, progress, cancel);
    // An encoder that stopped taking frames is ending on its own, and its own end says why: a
    // kill now could land before it exits and hide that.
    const bool encoder_stopped = !pumped && is_encoder_stopped(pumped.error());
    if (!pumped) {
        proc::kill(*decoder);
        if (!encoder_stopped) proc::kill(*encoder);
    }
    // End of input is what lets the encoder finish; waiting for it with the pipe still open could
    // block for ever.
    proc::close_input(*encoder);
    auto decoded = proc::wait(*decoder);
    if (!decoded) return std::unexpected(failed(decoded.error()));
    auto encoded = proc::wait(*encoder);
    if (!encoded) return std::unexpected(failed(encoded.error()));

    if (!pumped) {
        // A cancel goes out before any error text is attached, so whatever the killed children
        // printed is ignored.
        if (is_cancelled(pumped.error())) return pumped;
        if (encoder_stopped && !encoded->ok()) return std::unexpected(failed("Encoding failed: " + trimmed(*encoded)));
        const std::string said = trimmed(*encoded);
        if (said.empty()) return std::unexpected(failed(text(pumped.error())));
        return std::unexpected(failed(text(pumped.error()) + ": " + said));
    }
    // To the pump, a decoder that breaks off midway looks like the normal end of the stream, so
    // after some frames were written only this exit code reveals it.
    if (!decoded->ok()) return std::unexpected(failed("Reading the recording failed: " + trimmed(*decoded)));
    if (!encoded->ok()) return std::unexpected(failed("Encoding failed: " + trimmed(*encoded)));
    return {};
}

}  // namespace quillora_export
