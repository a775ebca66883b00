/*
 * Switches the whole process to a decimal-comma locale, trying the installed names first and
 * compiling one only when neither works; the destructor restores the saved locale, so the record
 * must outlive the code under test.
 */
#include "base/testing/decimal_comma.h"

#include <clocale>

#include "base/process.h"

namespace test_support {

namespace {
bool switched(const char* name) { return std::setlocale(LC_ALL, name) && *std::localeconv()->decimal_point == ','; }
}  // namespace

// The name is copied at once because later setlocale calls may overwrite the returned text.
DecimalComma::DecimalComma() : before(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
        if (switched(name)) return;
    compiled.emplace();
    auto made = base::process::run({.argv = {"localedef", "-i", "de_DE", "-f", "UTF-8", (compiled->path / "de_DE.UTF-8").string()},
                                    .timeout = std::chrono::minutes(2)});
    if (!made || !made->ok()) {
        failed = "localedef can't make de_DE.UTF-8 (the locales package holds its sources): " +
                 (made ? made->error : made.error().text);
        return;
    }
    // LOCPATH must be set before the next setlocale, which searches it.
    locale_path.emplace("LOCPATH", compiled->path.string());
    if (!switched("de_DE.UTF-8")) failed = "The compiled de_DE.UTF-8 locale has no decimal comma.";
}

DecimalComma::~DecimalComma() { std::setlocale(LC_ALL, before.c_str()); }

}  // namespace test_support
