#include "export/compact/export_mark.h"

#include <chrono>
#include <thread>

#include "export/ffmpeg/tools.h"

namespace quillora_export::export_mark {
namespace fs = std::filesystem;

fs::path file() { return tools::dir().parent_path() / "exporting.lock"; }

std::optional<base::file_lock::File> hold(const fs::path& file) {
    auto opened = base::file_lock::open(file);
    if (!opened) return std::nullopt;
    // Only a look at the mark holds it exclusively, for a moment; a second is far past that.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (base::file_lock::try_lock_shared(*opened)) return std::move(*opened);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

bool held(const fs::path& file) {
    auto opened = base::file_lock::open(file);
    // The exclusive lock is refused while any export holds its shared one; closing the handle
    // lets it go at once.
    return opened && !base::file_lock::try_lock(*opened);
}

}  // namespace quillora_export::export_mark
