#pragma once
// The application's own copy of ffmpeg: where it lives, how it is downloaded with its published
// checksum, unpacked and installed, and the command every ffmpeg run starts from.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/process.h"
#include "base/result.h"
#include "export/ffmpeg/http.h"

namespace quillora_export::tools {

// Called with the fraction 0 … 1 of the download, only when its size is known.
using OnProgress = std::function<void(float)>;
// Answers whether to give up.
using ShouldCancel = std::function<bool()>;

// "Tarnwick/tools" in the user's configuration folder, or below the current folder without one.
std::filesystem::path dir();
std::filesystem::path dir(const std::optional<std::filesystem::path>& config);

// A child-process command for the program, killed when the thread that started it ends (its
// caller waits for it there); the caller adds arguments, pipes and working folder.
base::process::Command command(const std::filesystem::path& program);

// Where the current static build comes from.
struct Download {
    std::string site;  // secure address of the download site, without a trailing slash
    std::string os;
    std::string arch;
    http::Config http;  // for all three requests
};
// The public download site and the build that runs on this computer; connecting may take 30 s
// and a transfer that brings nothing for 60 s fails, so no request hangs for good.
Download download();
// "{site}/redirect/latest/{os}/{arch}/release/ffmpeg.zip"
std::string download_address(const Download& download);

// "ffmpeg" in the folder, downloaded and installed when it is not there yet. One download at a
// time per folder: a lock in the folder is held throughout, and whoever waited for it uses
// what the other installed. Errors are the texts people see after "Getting ffmpeg: ".
base::Result<std::filesystem::path> ensure_ffmpeg(const std::filesystem::path& folder, const OnProgress& progress,
                                                  const ShouldCancel& cancel);
base::Result<std::filesystem::path> ensure_ffmpeg(const std::filesystem::path& folder, const Download& download,
                                                  const OnProgress& progress, const ShouldCancel& cancel);

// The archive at `url` into a part file in `folder`, checked against the SHA-256 published at
// `url` + ".sha256". Answers the part file; on failure none is left behind.
base::Result<std::filesystem::path> fetch_verified(const std::string& url, const std::filesystem::path& folder,
                                                   const http::Config& config, const OnProgress& progress,
                                                   const ShouldCancel& cancel);

// The first word of a checksum file that is 64 hexadecimal digits, in lower case.
std::optional<std::string> published_checksum(std::string_view text);

// Far above any real ffmpeg (under 100 MB); an entry larger than this is no program we want.
inline constexpr uint64_t max_program_bytes = 1ull << 30;

// Copies the first entry named `entry`, or ending in "/" and `entry`, out of the zip archive.
// An entry larger than `limit`, by the archive's word or by what it unpacks to, is refused
// with no more than `limit` bytes written; on any failure the destination is removed.
base::Result<void> unzip_one(const std::filesystem::path& archive, std::string_view entry,
                             const std::filesystem::path& destination, uint64_t limit = max_program_bytes);

// Makes `source` executable (0755) and moves it over `destination`, refusing a program that
// does not answer "-version" so that nothing unusable takes the place of ffmpeg.
base::Result<void> install(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace quillora_export::tools
