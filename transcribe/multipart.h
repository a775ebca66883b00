#pragma once
// The multipart form of one piece sent for transcription.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora_transcribe::multipart {

// "quillora" and 16 lower-case hex digits: the MP3's byte length exclusive-or the process id.
std::string boundary(uint64_t mp3_size, uint64_t pid);

// The text fields in order, then the file part "piece.mp3" of type "audio/mpeg".
std::string body(std::string_view boundary, const std::vector<std::pair<std::string, std::string>>& fields,
                 std::string_view mp3);

}  // namespace quillora_transcribe::multipart
