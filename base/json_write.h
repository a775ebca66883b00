#pragma once
// The one JSON emitter of the program's own files: pretty (two spaces a level) or compact,
// numbers in their shortest round-trip form at the field's own precision.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base::json {

// Shortest text that reads back to the same value; whole values keep ".0"; exponents for very
// large or small magnitudes ("1e30", "1.5e-7"). A value that is not finite gives "null".
void append_f64(std::string& out, double v);
// The same into a buffer with room for number_room characters; answers the end. For hot loops.
inline constexpr size_t number_room = 40;
char* write_f64(char* p, double v);
char* write_f32(char* p, float v);
void append_f32(std::string& out, float v);
std::string format_f64(double v);
std::string format_f32(float v);

// A JSON string literal with its quotes. Text that is not valid UTF-8 (a Linux file name can
// be) has each bad byte replaced by U+FFFD rather than failing.
void append_string(std::string& out, std::string_view text);

struct Writer {
    explicit Writer(bool pretty) : pretty(pretty) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void f64(double v);
    void f32(float v);
    void u64(uint64_t v);
    void i64(int64_t v);
    void boolean(bool v);
    void null();
    void string(std::string_view v);
    // A value already in JSON form, such as a nested compact document.
    void raw(std::string_view json);

    bool pretty;
    std::string out;
    // The key under which the first number that is not finite was written; empty when none was.
    std::string first_nonfinite;
    bool any_nonfinite = false;

private:
    void before_value();
    void open(char c);
    void close(char c);
    void newline();
    std::vector<bool> has_items_;  // one entry per open container
    std::string last_key_;
    bool after_key_ = false;
};

// The writer's text, refused when it holds a number that is not finite: written as null, no
// reader would take the file back.
Result<std::string> finished(Writer&& w);

}  // namespace base::json
