#include "app/main/entry.h"

#include <string_view>

#include "app/main/kit_http.h"
#include "app/mcp/call.h"
#include "app/mcp/stopping.h"
#include "base/process.h"
#include "desktop_kit/foundation/app.h"

namespace quillora {

int main(int argc, char** argv, int (*windowed)()) {
    desktop_kit::app::init({"quillora", "Quillora", app_version, "quillora", kit::http});
    if (argc > 1 && std::string_view(argv[1]) == "mcp") {
        // A client that stops reading must cost its answers, not the process.
        base::process::ignore_sigpipe();
        mcp::stopping::install();
        desktop_kit::mcp::serve(mcp::server(), mcp::call);
        mcp::stopping::await_end();
        return 0;
    }
    return windowed();
}

}  // namespace quillora
