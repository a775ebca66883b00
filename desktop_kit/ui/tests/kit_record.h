#pragma once
// The process-wide application record for the kit's page tests: Quillora 0.1.64 over a fake
// transport that answers from a table and logs each request. Set at the first call; tests of
// what shows before the record is set run in a child process of their own.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop_kit/tests/fake_transport.h"

inline FakeTransport& kit_record() {
    static FakeTransport transport;
    static bool set = [] {
        desktop_kit::app::init(transport.app());
        return true;
    }();
    (void)set;
    return transport;
}

inline std::string golden(const std::string& name) {
    std::ifstream in(std::filesystem::path(QUILLORA_SOURCE_DIR) / "desktop_kit/ui/tests/golden" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
