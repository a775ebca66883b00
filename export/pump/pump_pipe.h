#pragma once
// Bulk frame transfer over the pipes to and from ffmpeg, with the system's words for failures.
// pump_pipe_linux.cpp implements it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"

namespace quillora_export::pump_pipe {

// Fills `into` completely, continuing short reads. False when the stream ends first, even in
// the middle (the partial bytes are then meaningless).
base::Result<bool> read_whole(int fd, std::span<uint8_t> into);
// Writes every byte; a closed reader gives the error "Broken pipe" (SIGPIPE is ignored).
base::Result<void> write_whole(int fd, std::span<const uint8_t> bytes);
// Asks for a pipe buffer of `bytes`; a refusal keeps the old size, which only costs speed.
void widen(int fd, size_t bytes);

}  // namespace quillora_export::pump_pipe
