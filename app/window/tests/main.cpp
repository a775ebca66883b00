// Screen and platform tests. GLib reads its folders once, at its first use: the Trash of these
// tests is pointed at a temporary folder before anything starts GLib.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/window/tests/environment.h"
#include "desktop_kit/foundation/app.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    window_tests::prepare_environment();
    // The gateway, as far as these screens ask it: the United States closed.
    desktop_kit::app::init({"quillora", "Quillora", "0.1.64", "quillora", [](desktop_kit::http::Request request)
                                -> std::optional<desktop_kit::http::Response> {
                                if (request.url.ends_with("/v1/regions"))
                                    return desktop_kit::http::Response{
                                        R"({"regions":[{"id":"usa","available":false},{"id":"china","available":true}]})",
                                        200};
                                return std::nullopt;
                            }});
    return RUN_ALL_TESTS();
}
