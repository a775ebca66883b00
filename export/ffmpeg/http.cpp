/*
 * Supplies the web client's settings and words its errors: describe asks untrusted whether the
 * text mentions a certificate and only then adds the advice.
 */
#include "export/ffmpeg/http.h"

#include <algorithm>
#include <utility>

namespace quillora_export::http {

Config config() { return Config{}; }

Agent agent() { return Agent{config()}; }

Agent agent(Config config) { return Agent{std::move(config)}; }

bool untrusted(const base::Error& error) {
    std::string lower = error.text;
    // Only A to Z are folded, so the locale plays no part.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; });
    return lower.find("certificate") != std::string::npos;
}

std::string describe(const base::Error& error) {
    if (!untrusted(error)) return error.text;
    return error.text + ". " + std::string(untrusted_advice);
}

}  // namespace quillora_export::http
