#pragma once
// A locale whose decimal point is a comma, as a GUI toolkit sets it on a German desktop, for the
// tests that show files never depend on LC_NUMERIC.
#include <optional>
#include <string>

#include "base/testing/temp_folder.h"

namespace test_support {

// LC_ALL is a decimal-comma locale for the record's life, then the one before it again. An
// installed de_DE is taken; without one, localedef compiles de_DE from the system's locale
// sources into a folder of the record's own, which glibc then reads through LOCPATH.
struct DecimalComma {
    DecimalComma();
    ~DecimalComma();
    DecimalComma(const DecimalComma&) = delete;
    DecimalComma& operator=(const DecimalComma&) = delete;

    std::optional<std::string> failed;  // why no such locale could be had
    std::string before;
    std::optional<TempFolder> compiled;
    std::optional<ScopedEnv> locale_path;
};

}  // namespace test_support
