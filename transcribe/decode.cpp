#include <bit>
#include <cstring>
#include <list>

#include "base/text.h"
#include "export/ffmpeg/tools.h"
#include "transcribe/sound.h"

namespace quillora_transcribe {
namespace fs = std::filesystem;
namespace process = base::process;

static_assert(std::endian::native == std::endian::little, "ffmpeg's f32le bytes are read as they are");

namespace {

// ffmpeg's output gathered in blocks, then copied into one list of exactly the right size
// block by block: a growing list would hold its old and new storage at once (three times the
// sound of a long recording).
struct Blocks {
    static constexpr size_t block = 1 << 22;  // bytes
    std::list<std::vector<char>> full;
    size_t bytes = 0;

    void append(const char* data, size_t n) {
        bytes += n;
        while (n > 0) {
            if (full.empty() || full.back().size() == block) {
                full.emplace_back();
                full.back().reserve(block);
            }
            auto& last = full.back();
            const size_t take = std::min(n, block - last.size());
            last.insert(last.end(), data, data + take);
            data += take;
            n -= take;
        }
    }

    // Four bytes a sample; a last group of fewer is dropped.
    std::vector<float> samples() && {
        std::vector<float> out(bytes / 4);
        char* to = reinterpret_cast<char*>(out.data());
        size_t left = out.size() * 4;
        while (!full.empty()) {
            const size_t take = std::min(left, full.front().size());
            std::memcpy(to, full.front().data(), take);
            to += take;
            left -= take;
            full.pop_front();
        }
        return out;
    }
};

}  // namespace

Result<std::vector<float>> decode(const fs::path& ffmpeg, const fs::path& file, const std::string& source) {
    auto command = quillora_export::tools::command(ffmpeg);
    command.argv.insert(command.argv.end(),
                        {"-v", "error", "-nostdin", "-i", file.string(), "-filter_complex",
                         source + ",aresample=" + std::to_string(sample_rate) +
                             ",aformat=sample_fmts=flt:channel_layouts=mono[out]",
                         "-map", "[out]", "-f", "f32le", "-"});
    command.input = process::In::Null;
    command.output = process::Out::Stream;
    command.error = process::Out::Collect;  // drained on a thread of its own: a long error text never blocks ffmpeg
    auto child = process::spawn(command);
    if (!child) return std::unexpected(base::context("Starting ffmpeg", child.error()));

    Blocks blocks;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        auto n = process::read(*child, buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        blocks.append(buffer.data(), *n);
    }
    auto finished = process::wait(*child);
    if (!finished) return std::unexpected(finished.error());
    if (!finished->ok())
        return base::fail("ffmpeg couldn't read the sound: " + std::string(base::text::trim(finished->error)));
    return std::move(blocks).samples();
}

}  // namespace quillora_transcribe
