/*
 * Makes small media files with ffmpeg and plays the gateway for tests. A test queues answers, the
 * server's handler takes one for each request and records that request, and the test then reads
 * the records and picks form fields out of their bodies. Handler and test share one state guarded
 * by a mutex.
 */
#include "transcribe/testing/fake_gateway.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace transcribe_testing {
namespace fs = std::filesystem;

void make_media(const std::vector<std::string>& args, const fs::path& out) {
    base::process::Command c{.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"}};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.argv.push_back(out.string());
    auto done = base::process::run(c);
    // Two failures with two texts: done holds an error when the run itself failed, otherwise
    // ffmpeg's own error output tells why.
    if (!done || !done->ok()) {
        std::fprintf(stderr, "making %s failed: %s\n", out.c_str(), done ? done->error.c_str() : done.error().text.c_str());
        std::abort();
    }
}

void make_tone(const fs::path& out, double seconds) {
    make_media({"-f", "lavfi", "-i", "sine=f=440:sample_rate=16000:d=" + std::to_string(seconds), "-ac", "1",
                "-c:a", "pcm_s16le"},
               out);
}

void make_two_tracks(const fs::path& out) {
    // Each volume filter mutes its track only while its enable expression holds: the first from 2
    // s on, the second before 2 s.
    make_media({"-f", "lavfi", "-i", "sine=f=440:sample_rate=16000:d=4", "-f", "lavfi", "-i",
                "sine=f=660:sample_rate=16000:d=4", "-filter_complex",
                "[0:a]volume=enable='gte(t,2)':volume=0[a];[1:a]volume=enable='lt(t,2)':volume=0[b]", "-map", "[a]",
                "-map", "[b]", "-c:a", "pcm_s16le"},
               out);
}

std::string words_answer(const std::vector<std::tuple<std::string, double, double>>& words, const std::string& language) {
    nlohmann::json answer{{"words", nlohmann::json::array()}, {"segments", nlohmann::json::array()}};
    std::string text;
    for (auto& [w, start, end] : words) {
        answer["words"].push_back({{"word", w}, {"start", start}, {"end", end}});
        text += (text.empty() ? "" : " ") + w;
    }
    answer["segments"].push_back({{"text", text}});
    if (!language.empty()) answer["language"] = language;
    return answer.dump();
}

// The handler keeps its own reference to the state, which is initialised before the server because
// it is declared first.
FakeGateway::FakeGateway()
    : server([s = shared](const test_support::Received& r) {
          std::function<void(const test_support::Received&)> hook;
          test_support::Answer a;
          {
              std::lock_guard lock(s->mutex);
              s->received.push_back(r);
              // Copied so that it runs after the lock is released: a hook may then call answer()
              // or received(), which take the same mutex.
              hook = s->on_request;
              if (s->script.empty()) {
                  a = s->otherwise;
              } else {
                  a = s->script.front();
                  s->script.pop_front();
              }
          }
          if (hook) hook(r);
          return a;
      }) {}

void FakeGateway::answer(test_support::Answer a) {
    std::lock_guard lock(shared->mutex);
    shared->script.push_back(std::move(a));
}

std::vector<test_support::Received> FakeGateway::received() const {
    std::lock_guard lock(shared->mutex);
    return shared->received;
}

std::vector<std::string> fields(const std::string& body, const std::string& name) {
    std::vector<std::string> out;
    // The blank line right after the name is part of the search, so a file part, whose name is
    // followed by a filename, doesn't match.
    const std::string head = "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    for (size_t at = body.find(head); at != std::string::npos; at = body.find(head, at + 1)) {
        const size_t from = at + head.size();
        out.push_back(body.substr(from, body.find("\r\n", from) - from));
    }
    return out;
}

std::string field(const std::string& body, const std::string& name) {
    auto all = fields(body, name);
    return all.empty() ? "" : all.front();
}

}  // namespace transcribe_testing
