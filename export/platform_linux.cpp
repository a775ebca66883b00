#include "export/platform.h"

namespace quillora_export::platform {

// Software encoders: Debian's ffmpeg has no hardware encoder that works on every machine.
Encoder h264() { return {"libx264", {"-preset", "veryfast"}}; }

// x265 writes its own banner and statistics unless told otherwise.
Encoder hevc() { return {"libx265", {"-crf", "28", "-preset", "fast", "-x265-params", "log-level=error"}}; }

Build ffmpeg_build() {
#if defined(__aarch64__)
    return {"linux", "arm64"};
#else
    return {"linux", "amd64"};
#endif
}

}  // namespace quillora_export::platform
