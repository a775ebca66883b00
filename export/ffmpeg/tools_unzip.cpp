/*
 * Unpacks one program from a zip archive with libzip. unzip_one hands the work to copy_out, which
 * finds the entry, checks its size and streams it to the destination, returning at the first
 * failure with the bare cause. unzip_one then removes the destination and puts the archive's path
 * before that cause.
 */
#include <cstdint>
#include <memory>
#include <system_error>
#include <zip.h>

#include "export/common/out_file.h"
#include "export/ffmpeg/tools.h"

namespace quillora_export::tools {
namespace fs = std::filesystem;

namespace {

// One deleter serves both libzip handles. zip_discard closes the archive without writing anything
// back, which suits one that is only read.
struct ZipFree {
    void operator()(zip_t* z) const { zip_discard(z); }
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// zip_open leaves only a number on failure. The text belongs to the error object, so it is copied
// before zip_error_fini.
std::string open_error(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// For "ffmpeg", "bin/ffmpeg" matches because index 10 - 6 - 1 = 3 holds "/", while "myffmpeg"
// doesn't. The size test keeps that index from wrapping below zero.
bool names(std::string_view name, std::string_view entry) {
    return name == entry || (name.size() > entry.size() && name.ends_with(entry) &&
                             name[name.size() - entry.size() - 1] == '/');
}

std::string size_text(uint64_t bytes) {
    if (bytes % (1ull << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes % (1ull << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

base::Result<void> copy_out(const fs::path& archive, std::string_view entry, const fs::path& destination,
                            uint64_t limit) {
    int code = 0;
    std::unique_ptr<zip_t, ZipFree> zip(zip_open(archive.c_str(), ZIP_RDONLY, &code));
    if (!zip) return base::fail(open_error(code));

    zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    std::optional<zip_uint64_t> index;
    for (zip_int64_t i = 0; i < count && !index; ++i) {
        const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name && names(name, entry)) index = static_cast<zip_uint64_t>(i);
    }
    if (!index) return base::fail("no " + std::string(entry) + " inside");

    // A few megabytes of archive can claim, or unpack to, any size: the archive's word is
    // checked first and the copy stops at the limit whatever the archive said.
    const std::string too_large = std::string(entry) + " is larger than " + size_text(limit);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An entry whose size is not recorded passes here; the count in the loop below still bounds
    // it.
    if (zip_stat_index(zip.get(), *index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) && stat.size > limit)
        return base::fail(too_large);
    std::unique_ptr<zip_file_t, ZipFree> file(zip_fopen_index(zip.get(), *index, 0));
    if (!file) return base::fail(zip_strerror(zip.get()));
    auto out = TRY(out_file::create(destination, 0666));
    std::string buffer(65536, '\0');
    uint64_t written = 0;
    while (true) {
        zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) return base::fail(zip_file_strerror(file.get()));
        if (n == 0) break;
        // Tested before writing, so exactly `limit` bytes are still accepted. With a limit of
        // 100000 and full reads of 65536, the second would make 131072 and is refused with 65536
        // written.
        if (written + static_cast<uint64_t>(n) > limit) return base::fail(too_large);
        TRY_VOID(out_file::write(out, std::string_view(buffer.data(), static_cast<size_t>(n))));
        written += static_cast<uint64_t>(n);
    }
    // An error that shows only at closing also fails the unpacking.
    return out_file::close(out);
}

}  // namespace

base::Result<void> unzip_one(const fs::path& archive, std::string_view entry, const fs::path& destination,
                             uint64_t limit) {
    auto done = copy_out(archive, entry, destination, limit);
    if (!done) {
        // Half a program is of no use to anyone, and may be large.
        std::error_code ec;
        fs::remove(destination, ec);
        return base::fail("Could not unpack " + archive.string() + ": " + done.error().text);
    }
    return {};
}

}  // namespace quillora_export::tools
