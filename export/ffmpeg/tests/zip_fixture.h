#pragma once
// Zip archives made in the test, and a fake ffmpeg to put in them.
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include <zip.h>

namespace quillora_export::testing {

// A program that answers "-version" like ffmpeg does.
inline const std::string fake_ffmpeg = "#!/bin/sh\necho 'ffmpeg version 7.1-test'\n";

// Bytes that do not compress, so an archive is as large as its content.
inline std::string noise(size_t size) {
    std::mt19937 gen(7);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(gen());
    return out;
}

// The bytes of a zip archive holding these entries in this order.
inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* zip = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    if (!zip) throw std::runtime_error("can't make a zip");
    zip_source_keep(buffer);
    for (auto& [name, bytes] : entries) {
        zip_source_t* s = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        if (!s || zip_file_add(zip, name.c_str(), s, ZIP_FL_OVERWRITE) < 0) throw std::runtime_error("can't add");
    }
    if (zip_close(zip) != 0) throw std::runtime_error("can't close the zip");
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string out(static_cast<size_t>(size), '\0');
    zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(buffer);
    zip_source_free(buffer);
    return out;
}

}  // namespace quillora_export::testing
