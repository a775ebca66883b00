#pragma once
// Test fixtures of transcription: sound files made by ffmpeg from lavfi sources, and a fake
// zuro on the loopback that answers from a script and keeps every request.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/testing/http_server.h"

namespace transcribe_testing {

// Runs ffmpeg with "-v error -nostdin -y", the arguments and the output file; aborts the test
// program when it fails, since every test after it would fail for that reason.
void make_media(const std::vector<std::string>& args, const std::filesystem::path& out);

// `seconds` of a 440 Hz tone, 16 kHz mono PCM in a WAV file.
void make_tone(const std::filesystem::path& out, double seconds);

// Two sound tracks of 4 s: the first loud from 0 to 2 s, the second from 2 to 4 s.
void make_two_tracks(const std::filesystem::path& out);

// A speech-to-text answer with one word per (text, start, end).
std::string words_answer(const std::vector<std::tuple<std::string, double, double>>& words,
                         const std::string& language = "");

struct FakeGateway {
    struct Shared {
        std::mutex mutex;
        std::deque<test_support::Answer> script;  // answered in order
        test_support::Answer otherwise{.status = 200, .body = R"({"words":[]})"};
        std::vector<test_support::Received> received;
        std::function<void(const test_support::Received&)> on_request;  // called as each arrives
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    test_support::HttpServer server;

    FakeGateway();
    void answer(test_support::Answer a);
    std::vector<test_support::Received> received() const;
};

// The value of a text field of a multipart body, or "" when it has none; the values of every
// field of that name in order with all().
std::string field(const std::string& body, const std::string& name);
std::vector<std::string> fields(const std::string& body, const std::string& name);

}  // namespace transcribe_testing
