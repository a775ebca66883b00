/*
 * Unpacks a single entry of a zip archive into a destination file. The archive is searched for the
 * entry, whose data is then streamed through a fixed buffer. The first failure ends the work, and
 * the outer function puts the archive's path in front of the error text.
 */
#include <memory>
#include <zip.h>

#include "export/out_file.h"
#include "export/tools.h"

namespace quillora_export::tools {
namespace fs = std::filesystem;

namespace {

struct ZipFree {
    void operator()(zip_t* z) const { zip_discard(z); }
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string open_error(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // Copied into a string first, because zip_error_fini frees the text.
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// Matches the whole name or its tail after a slash: for the entry "a.txt", "dir/a.txt" matches and
// "ba.txt" doesn't.
bool names(std::string_view name, std::string_view entry) {
    return name == entry || (name.size() > entry.size() && name.ends_with(entry) &&
                             name[name.size() - entry.size() - 1] == '/');
}

base::Result<void> copy_out(const fs::path& archive, std::string_view entry, const fs::path& destination) {
    int code = 0;
    std::unique_ptr<zip_t, ZipFree> zip(zip_open(archive.c_str(), ZIP_RDONLY, &code));
    if (!zip) return base::fail(open_error(code));

    zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    std::optional<zip_uint64_t> index;
    // The first match in archive order wins.
    for (zip_int64_t i = 0; i < count && !index; ++i) {
        const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name && names(name, entry)) index = static_cast<zip_uint64_t>(i);
    }
    if (!index) return base::fail("no " + std::string(entry) + " inside");

    // Declared after the archive handle, so it is closed before the archive is.
    std::unique_ptr<zip_file_t, ZipFree> file(zip_fopen_index(zip.get(), *index, 0));
    if (!file) return base::fail(zip_strerror(zip.get()));
    auto out = TRY(out_file::create(destination, 0666));
    std::string buffer(65536, '\0');
    while (true) {
        zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        // Checked before the cast below, which would turn -1 into a huge size.
        if (n < 0) return base::fail(zip_file_strerror(file.get()));
        if (n == 0) break;
        TRY_VOID(out_file::write(out, std::string_view(buffer.data(), static_cast<size_t>(n))));
    }
    // A failure to close is reported too.
    return out_file::close(out);
}

}  // namespace

base::Result<void> unzip_one(const fs::path& archive, std::string_view entry, const fs::path& destination) {
    auto done = copy_out(archive, entry, destination);
    if (!done) return base::fail("Could not unpack " + archive.string() + ": " + done.error().text);
    return {};
}

}  // namespace quillora_export::tools
