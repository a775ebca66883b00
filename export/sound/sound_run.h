#pragma once
// One ffmpeg run that writes a file made from a take's recording under a hidden working name.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/common/errors.h"

namespace quillora_export::sound {

// Runs ffmpeg with the arguments (standard input from the null device, output collected). When
// ffmpeg fails the working file is removed and the error is "{failure}: {error output}"; a start
// failure gets the context "Starting ffmpeg". Background work runs at idle priority. While
// `give_way` answers true (it is asked a few times a second) ffmpeg stands stopped where it is.
enum class Priority { Normal, Background };
Result<void> run_into(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                      const std::filesystem::path& working_file, const std::string& failure,
                      Priority priority = Priority::Normal, const std::function<bool()>& give_way = {});

}  // namespace quillora_export::sound
