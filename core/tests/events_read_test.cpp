// The pointer-log reader against the plain generic-layer reader: the same documents accepted,
// the same numbers to the bit, the same error sentences and positions.
#include <gtest/gtest.h>

#include <pthread.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/tests/events_reference.h"

using namespace quillora_core::events;

namespace {

// Bits, not values: -0 against 0 and the last bit of a rounding count.
std::string bits(const EventLog& log) {
    // Commas, semicolons and the bar keep the fields and the two lists apart, so different logs
    // cannot run together into the same text.
    std::string out;
    auto add = [&](double t, float x, float y) {
        out += std::to_string(std::bit_cast<uint64_t>(t)) + "," + std::to_string(std::bit_cast<uint32_t>(x)) + "," +
               std::to_string(std::bit_cast<uint32_t>(y)) + ";";
    };
    for (const auto& s : log.cursor) add(s.t, s.x, s.y);
    out += "|";
    // The comma operator puts both calls in the loop body: the numbers first, then the letter of
    // the button. Samples have no such letter.
    for (const auto& c : log.clicks) add(c.t, c.x, c.y), out += c.button == Button::Left ? "L" : "R";
    return out;
}

// The prefix keeps an accepted log from ever matching an error sentence. On success the bits are
// compared, on failure the whole text of the error, position included.
std::string outcome(const base::Result<EventLog>& r) { return r ? "ok " + bits(*r) : "error " + r.error().text; }

// EXPECT rather than ASSERT lets a table run go on to its next document after a difference; the
// text is printed so that the case can be found.
void expect_same(std::string_view text) {
    const auto now = parse(text), before = reference_parse(text);
    EXPECT_EQ(outcome(now), outcome(before)) << "text: " << text;
}

// Has no button member, which the table uses twice over: it is a complete cursor sample, but as a
// click it is one of the refused documents.
const std::string sample = R"({"t":0.5,"x":0.25,"y":0.75})";
const std::string click = R"({"t":1,"x":0.5,"y":0.5,"button":"Left"})";

// The argument goes in verbatim, so it may hold several samples joined by commas, or broken JSON
// that leaves the whole document malformed.
std::string log_with_sample(const std::string& s) { return R"({"cursor":[)" + s + R"(],"clicks":[]})"; }
std::string log_with_click(const std::string& c) { return R"({"cursor":[],"clicks":[)" + c + "]}"; }

}  // namespace

TEST(EventsReader, AgreesWithTheGenericReaderOnATableOfDocuments) {
    // Documents with a NUL inside need the std::string constructor with a length, as a plain
    // literal would end at the NUL: 25 characters of log, a newline and the NUL make 27. In the
    // nesting cases the outer object is a level too, so 127 brackets inside it reach level 128 and
    // 128 brackets go one past it.
    const std::vector<std::string> cases = {
        // Accepted.
        R"({"cursor":[],"clicks":[]})",
        " \t\r\n{ \"cursor\" : [ ] , \"clicks\" : [ ] } \n",
        log_with_sample(sample),
        log_with_sample(sample + "," + sample + "," + R"({ "t":1,"x":2,"y":3})"),
        log_with_sample(R"({"y":1,"x":2,"t":3})"),
        log_with_sample(R"({"t":-0,"x":-0.0,"y":0e5})"),
        log_with_sample(R"({"t":1E+2,"x":1e-2,"y":-1.5E-3})"),
        log_with_sample(R"({"t":0.1000000000000000055511151231257827,"x":0.100000001490116119384765625,"y":3.4028235e38})"),
        log_with_sample(R"({"t":4.9e-324,"x":1e-45,"y":1e-50})"),          // subnormal and below
        log_with_sample(R"({"t":1e-400,"x":7e-46,"y":1.4e-45})"),          // to zero and to the least single
        log_with_sample(R"({"t":18446744073709551615,"x":18446744073709551616,"y":-9223372036854775809})"),
        log_with_sample(R"({"t":123456789012345678901234567890,"x":16777217,"y":0.30000001192092896})"),
        log_with_sample(R"({"t":1.7976931348623157e308,"x":1,"y":1})"),
        log_with_sample("{\"t\":1" + std::string(310, '0') + ".5,\"x\":0." + std::string(400, '1') + ",\"y\":0}"),
        log_with_sample(R"({"t":1,"x":2,"y":3,"extra":{"t":[1,{"x":null}],"y":true},"more":"\u00e9\ud83d\ude00"})"),
        log_with_sample(R"({"\u0074":1,"\u0078":2,"\u0079":3})"),
        log_with_sample(R"({"t":1,"x":2,"y":3,"button":7})"),
        log_with_click(click),
        log_with_click(R"({"t":1,"x":0,"y":0,"button":{"Right":null}})"),
        log_with_click(R"({"t":1,"x":0,"y":0,"button":{"Left" : null }})"),
        log_with_click(R"({"t":1,"x":0,"y":0,"button":"\u004ceft"})"),
        R"({"clicks":[],"cursor":[],"version":[[[]]],"note":"a \"quoted\" \\ \/ \b\f\n\r\t text"})",
        R"({"k0":0,"cursor":[],"k1":{},"clicks":[],"k2":[{},[],""]})",
        R"({"cursor":[],"clicks":[],"é":1,"€":2,"𝄞":3})",
        // Refused for what the log is.
        R"({"cursor":[]})",
        R"({"clicks":[]})",
        R"({})",
        R"([])",
        R"("log")",
        R"(5)",
        R"(null)",
        R"({"cursor":{},"clicks":[]})",
        R"({"cursor":[],"clicks":null})",
        R"({"cursor":[1],"clicks":[]})",
        R"({"cursor":[[]],"clicks":[]})",
        R"({"cursor":["a"],"clicks":[]})",
        R"({"cursor":[true],"clicks":[]})",
        R"({"cursor":[],"cursor":[],"clicks":[]})",
        R"({"cursor":[],"clicks":[],"a":1,"a":2})",
        R"({"cursor":[],"clicks":[],"a":{"b":1,"b":2}})",
        R"({"cursor":[],"clicks":[],"a":[{"t":1,"t":2}]})",
        log_with_sample(R"({"t":1,"x":2})"),
        log_with_sample(R"({"x":1,"y":2})"),
        log_with_sample(R"({"t":1,"x":2,"y":3,"t":4})"),
        log_with_sample(R"({"t":1,"x":2,"y":3,"t2":4,"t2":5})"),
        log_with_sample(R"({"t":null,"x":2,"y":3})"),
        log_with_sample(R"({"t":"1","x":2,"y":3})"),
        log_with_sample(R"({"t":1,"x":[2],"y":3})"),
        log_with_sample(R"({"t":1,"x":{},"y":3})"),
        log_with_sample(R"({"t":1,"x":false,"y":3})"),
        log_with_sample(R"({"t":1,"x":2,"y":1e39})"),
        log_with_sample(R"({"t":1,"x":-3.5e38,"y":1})"),
        log_with_sample(R"({"t":1e400,"x":2,"y":3})"),
        log_with_sample(R"({"t":1,"x":2,"y":-1e309})"),
        log_with_sample("{\"t\":1" + std::string(400, '0') + ",\"x\":2,\"y\":3}"),
        R"({"cursor":[],"clicks":[],"skipped":1e999})",
        log_with_click(R"({"t":1,"x":0,"y":0,"button":"left"})"),
        log_with_click(R"({"t":1,"x":0,"y":0,"button":"Middle"})"),
        log_with_click(R"({"t":1,"x":0,"y":0,"button":1})"),
        log_with_click(R"({"t":1,"x":0,"y":0,"button":null})"),
        log_with_click(R"({"t":1,"x":0,"y":0,"button":[]})"),
        log_with_click(R"({"t":1,"x":0,"y":0,"button":{}})"),
        log_with_click(R"({"t":1,"x":0,"y":0,"button":{"Left":null,"Right":null}})"),
        log_with_click(R"({"t":1,"x":0,"y":0,"button":{"Left":1}})"),
        log_with_click(R"({"t":1,"x":0,"y":0,"button":{"Left":{}}})"),
        log_with_click(R"({"t":1,"x":0,"y":0,"button":{"Up":null}})"),
        log_with_click(R"({"t":1,"x":0,"y":0})"),
        log_with_click(R"({"t":1,"x":0,"y":0,"button":"Left","button":"Left"})"),
        log_with_click(sample),
        // Refused as JSON.
        "",
        "   ",
        "{",
        R"({"cursor")",
        R"({"cursor":)",
        R"({"cursor":[)",
        R"({"cursor":[],"clicks":[]}x)",
        R"({"cursor":[],"clicks":[]} {})",
        R"({"cursor":[],"clicks":[],})",
        R"({"cursor":[,],"clicks":[]})",
        R"({"cursor":[1,],"clicks":[]})",
        R"({cursor:[],"clicks":[]})",
        R"({'cursor':[],"clicks":[]})",
        R"({"cursor" [],"clicks":[]})",
        R"({"cursor":[]"clicks":[]})",
        R"({"cursor":[],"clicks":[]]})",
        log_with_sample(R"({"t":01,"x":2,"y":3})"),
        log_with_sample(R"({"t":1.,"x":2,"y":3})"),
        log_with_sample(R"({"t":.5,"x":2,"y":3})"),
        log_with_sample(R"({"t":+1,"x":2,"y":3})"),
        log_with_sample(R"({"t":1e,"x":2,"y":3})"),
        log_with_sample(R"({"t":-,"x":2,"y":3})"),
        log_with_sample(R"({"t":NaN,"x":2,"y":3})"),
        log_with_sample(R"({"t":Infinity,"x":2,"y":3})"),
        log_with_sample(R"({"t":1,"x":2,"y":3}})"),
        log_with_sample(R"({"t":1,"x":2,"y":3)"),
        log_with_sample(R"({"t":1,"x":2,"y":nul})"),
        log_with_sample(R"({"t":1,"x":2,"y":3,"k":tru})"),
        log_with_sample("{\"t\":1,\"x\":2,\"y\":3,\"k\":\"a\tb\"}"),
        log_with_sample(R"({"t":1,"x":2,"y":3,"k":"\x"})"),
        log_with_sample(R"({"t":1,"x":2,"y":3,"k":"\u12"})"),
        log_with_sample(R"({"t":1,"x":2,"y":3,"k":"\ud800"})"),
        log_with_sample(R"({"t":1,"x":2,"y":3,"k":"\udc00"})"),
        log_with_sample(R"({"t":1,"x":2,"y":3,"k":"\ud800\u0041"})"),
        log_with_sample("{\"t\":1,\"x\":2,\"y\":3,\"k\":\"\xC3\"}"),
        log_with_sample("{\"t\":1,\"x\":2,\"y\":3,\"k\":\"\xC0\x80\"}"),
        log_with_sample("{\"t\":1,\"x\":2,\"y\":3,\"k\":\"\xED\xA0\x80\"}"),
        log_with_sample("{\"t\":1,\"x\":2,\"y\":3,\"k\":\"\xF4\x90\x80\x80\"}"),
        log_with_sample("{\"t\":1,\"x\":2,\"y\":3,\"k\":\"\xFF\"}"),
        "{\"cursor\":[],\"clicks\":[]}\n\n  \x01",
        "{\"cursor\":[],\n\"clicks\":[],\n  \"a\":1,\n  \"a\":2}",
        "\xEF\xBB\xBF{\"cursor\":[],\"clicks\":[]}",
        std::string("{\"cursor\":[],\"clicks\":[]}\n\0", 27),
        std::string("{\"cursor\":[1],\"clicks\":[]}\0", 27),  // the NUL outranks the earlier fault
        std::string("{\"cursor\":[],\"clicks\":[],\"k\":\"a\0b\"}", 34),
        R"({"cursor":[],"clicks":[],"a":/* no */1})",
        R"({"cursor":[],"clicks":[],"a":1 // no)",
        // Nesting.
        R"({"cursor":[],"clicks":[],"k":)" + std::string(127, '[') + std::string(127, ']') + "}",
        R"({"cursor":[],"clicks":[],"k":)" + std::string(128, '[') + std::string(128, ']') + "}",
        std::string(129, '['),
        std::string(200, '{'),
        R"({"cursor":[],"clicks":[],"k":)" + std::string(300, '[') + "1" + std::string(300, ']') + "}",
    };
    // The groups in the table are not checked as such: each document passes when both readers give
    // the same outcome, whether that is a log or an error.
    for (const auto& text : cases) expect_same(text);
}

// Small changes to valid logs (a byte dropped, doubled, replaced or moved) make documents of every
// kind, most of them broken somewhere; both readers must say the same of each.
TEST(EventsReader, AgreesWithTheGenericReaderOnChangedLogs) {
    // The first seed is compact; the second has spaces, clicks before cursor, the object form of a
    // button and a member to skip that holds literals and an escape. Changes to them therefore
    // reach different paths through the reader.
    const std::vector<std::string> seeds = {
        R"({"cursor":[{"t":0,"x":0.1,"y":0.2},{"t":0.004166666666666667,"x":-0.5,"y":1.25}],"clicks":[{"t":0.5,"x":0.25,"y":0.75,"button":"Right"}]})",
        R"({ "clicks" : [ {"button":{"Left":null},"y":2,"x":-1e-3,"t":3E2} ], "cursor":[{"t":1,"x":2,"y":3,"k":[true,false,null,"\u0041"]}] })",
    };
    // JSON's punctuation, digits and the letters of its literals, so that a replacement often
    // lands close to valid syntax. The control byte and the two bytes of an é, drawn one at a
    // time, also give broken strings and broken UTF-8.
    const std::string alphabet = "{}[]:,\"\\ \n0123456789.-+eEtrufalsn\x01\xC3\xA9xyk";
    // A constant seed makes the same changes on each run, so a text that fails once fails again.
    std::mt19937 random(46);
    for (const auto& seed : seeds) {
        // The unchanged seed goes first, to show a difference that needs no change at all.
        expect_same(seed);
        for (int round = 0; round < 4000; ++round) {
            std::string text = seed;
            const int changes = 1 + static_cast<int>(random() % 3);
            // One to three changes are made on top of each other. The check for an empty text
            // guards the remainder below against a division by zero.
            for (int c = 0; c < changes && !text.empty(); ++c) {
                const size_t at = random() % text.size();
                switch (random() % 4) {
                    case 0: text.erase(at, 1); break;
                    case 1: text.insert(at, 1, text[at]); break;
                    case 2: text[at] = alphabet[random() % alphabet.size()]; break;
                    default: {
                        // Drawn while the text still has its full length, so it can equal the
                        // length left after the erase. With 5 bytes the largest value is 4, and
                        // inserting at 4 in the remaining 4 appends the byte.
                        const size_t to = random() % text.size();
                        // Has to be read before the erase, which shifts the bytes after it.
                        const char moved = text[at];
                        text.erase(at, 1);
                        text.insert(std::min(to, text.size()), 1, moved);
                    }
                }
            }
            expect_same(text);
            // Stops at the first text the readers disagree on, instead of printing up to thousands
            // of similar failures.
            if (HasFailure()) return;
        }
    }
}

// A million open brackets, as the whole text or as a skipped value, on the small stack of a
// worker thread: refused at the nesting limit, without recursion.
TEST(EventsReader, DeepNestingIsRefusedOnASmallStack) {
    // Carries the text into the thread and the result back out. The result starts as an error of
    // its own, so a thread that never parsed would pass the check for a refusal but not the
    // comparison of the error texts.
    struct Job {
        std::string text;
        base::Result<EventLog> result = base::fail("not run");
    };
    const std::string million(1'000'000, '[');
    std::vector<Job> jobs = {{million}, {R"({"cursor":[],"clicks":[],"k":)" + million}, {std::string(1'000'000, '{')}};
    std::string objects = R"({"cursor":[],"clicks":[])";
    for (int i = 0; i < 200'000; ++i) objects += ",\"a\":{";
    jobs.push_back({objects});
    for (auto& job : jobs) {
        // The stack size is a property of the attributes and counts only when the thread is
        // created with them, so it is set first. With 256 KiB, a reader that recursed once for
        // each of a million levels would run out of stack.
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t thread;
        // The lambda captures nothing, which lets it convert to the plain function pointer that
        // pthread_create takes; the job travels through the void pointer instead. That pointer
        // refers to an element of the vector, so the vector must not grow while the thread runs.
        ASSERT_EQ(pthread_create(&thread, &attr, [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            j->result = parse(j->text);
            return nullptr;
        }, &job), 0);
        // Waits for the thread before the result is read, as the thread writes it without a lock.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        // Must come before the call to error() below, which is meant for a failed result. The
        // reference reader then runs on the test's own thread, not on the small stack.
        ASSERT_FALSE(job.result);
        EXPECT_EQ(job.result.error().text, reference_parse(job.text).error().text);
    }
    // 29 characters come before the run of brackets and the outer object is level 1, so the 128th
    // bracket, in column 157, would open level 129. The column reported is the one just after it.
    EXPECT_NE(jobs[1].result.error().text.find("nesting deeper than 128 levels at line 1 column 158"), std::string::npos)
        << jobs[1].result.error().text;
}

// Numbers of every length and size in the writer's own compact samples, and a few written by
// hand: each reads to the same double and the same single, bit for bit, as the generic reader's.
TEST(EventsReader, NumbersReadToTheSameBits) {
    // The constant seed keeps the generated numbers the same from run to run of one build.
    std::mt19937_64 random(108);
    std::string text = R"({"cursor":[)";
    // Returns the text of one number, picked from five kinds. The flag says that the number is for
    // x or y, which are read as singles and so have a smaller range than t.
    auto number = [&](bool single) -> std::string {
        char buf[64];
        switch (random() % 5) {
            case 0: {  // the shortest text of a random single
                const float f = std::bit_cast<float>(static_cast<uint32_t>(random()));
                // Random bits can spell an infinity or a NaN, which JSON cannot write, so a fixed
                // number stands in for them.
                if (!std::isfinite(f)) return "0.5";
                // to_chars writes no terminating NUL and returns the end of what it wrote, so the
                // string is built from the two pointers.
                return std::string(buf, std::to_chars(buf, buf + 64, f).ptr);
            }
            case 1: {  // the shortest text of a random double
                const double d = std::bit_cast<double>(random());
                // A value beyond the range of a single is refused by the readers, as 1e39 is in
                // the table above, and one refusal would spoil the whole document. The bound of
                // 3e38 lies a little under the largest single, about 3.4e38.
                if (!std::isfinite(d) || (single && !(std::fabs(d) < 3e38))) return "1";
                return std::string(buf, std::to_chars(buf, buf + 64, d).ptr);
            }
            case 2: {  // few digits, a fraction of the area
                const int digits = 1 + static_cast<int>(random() % 20);
                // One in four is negative, so a text such as -0.0 can turn up and the sign of a
                // zero is compared too.
                std::string s = random() % 4 ? "0." : "-0.";
                for (int i = 0; i < digits; ++i) s += static_cast<char>('0' + random() % 10);
                return s;
            }
            case 3: {  // halfway between two singles or near it, in full or in 16 digits that a double
                       // rounds onto the halfway point: narrowing that double would round twice
                const float f = std::bit_cast<float>(static_cast<uint32_t>(0x3F000000u + random() % 0x00600000u));
                // Exact in a double: the bits above give a single from 0.5 to just under 0.875,
                // and the midpoint to its neighbour needs only one more bit.
                const double half = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 2.0f))) / 2;
                // Either the midpoint itself or the next double below or above it, so the right
                // single can hang on the last digits of the text.
                const double near = random() % 2 ? half : std::nextafter(half, random() % 2 ? 0.0 : 2.0);
                // 30 decimals write a midpoint in full, as it has at most 25. With 16, the
                // midpoint 0.5000000298023223876953125 becomes 0.5000000298023224, just above it.
                // Read straight to a single, that gives the upper neighbour, about 0.5000000596;
                // read to a double first, it lands on the midpoint and the tie goes to the even
                // single, 0.5.
                const int precision = random() % 2 ? 16 : 30;
                return std::string(buf, std::to_chars(buf, buf + 64, near, std::chars_format::fixed, precision).ptr);
            }
            default: {  // times of an hour, at any precision
                // Whole microseconds from 0 to just under 3600 s, written below with 0 to 17
                // decimals, so the text is often shorter or longer than the value needs.
                const double t = static_cast<double>(random() % 3'600'000'000) / 1e6;
                return std::string(buf, std::to_chars(buf, buf + 64, t, std::chars_format::fixed, static_cast<int>(random() % 18)).ptr);
            }
        }
    };
    for (int i = 0; i < 20'000; ++i) {
        if (i) text += ",";
        // Each sample takes one number of the wide range and two that must fit a single, 60,000
        // numbers over the whole loop.
        text += "{\"t\":" + number(false) + ",\"x\":" + number(true) + ",\"y\":" + number(true) + "}";
    }
    text += R"(],"clicks":[]})";
    const auto now = parse(text), before = reference_parse(text);
    // Both readers must accept the text here, unlike in the tests above: two equal refusals would
    // leave no numbers to compare. The reference goes first, so a generated number that is not
    // valid shows up as its error.
    ASSERT_TRUE(before) << before.error().text;
    ASSERT_TRUE(now) << now.error().text;
    // Equal sizes make the index valid in both lists below.
    ASSERT_EQ(now->cursor.size(), before->cursor.size());
    // Each sample is wrapped in a log of its own, so a failure names one index and shows three
    // numbers instead of all 20,000 samples.
    for (size_t i = 0; i < now->cursor.size(); ++i)
        ASSERT_EQ(bits(EventLog{{now->cursor[i]}, {}}), bits(EventLog{{before->cursor[i]}, {}})) << "sample " << i;
}
