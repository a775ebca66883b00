#include <nlohmann/json.hpp>

#include "app/transcribing/transcribing.h"
#include "base/json_dom.h"
#include "base/json_write.h"
#include "base/text.h"

namespace quillora::transcribing {
namespace fs = std::filesystem;
namespace gateway = quillora_transcribe::gateway;
using nlohmann::json;

namespace {

// The first `limit` code points of the text.
std::string first_characters(const std::string& text, size_t limit) {
    size_t at = 0;
    for (size_t n = 0; n < limit && at < text.size(); ++n) base::text::next(text, at);
    return text.substr(0, at);
}

std::string chapter_text(const Transcript& t, size_t i) {
    const double from = t.chapters[i].start;
    const bool last = i + 1 == t.chapters.size();
    std::string joined;
    for (auto& s : t.segments) {
        if (!(s.start >= from) || (!last && !(s.start < t.chapters[i + 1].start))) continue;
        auto text = base::text::trim(s.text);
        if (!joined.empty()) joined += ' ';
        joined += text;
    }
    return first_characters(joined, chapter_text_limit);
}

// The reply's text at "choices", its first element, "message", "content".
std::optional<std::string> content_of(const json& answer) {
    try {
        const json& content = answer.at("choices").at(0).at("message").at("content");
        if (content.is_string()) return content.get<std::string>();
    } catch (const json::exception&) {
    }
    return std::nullopt;
}

std::string error_message(const json& answer) {
    try {
        const json& m = answer.at("error").at("message");
        return m.is_string() ? m.get<std::string>() : std::string();
    } catch (const json::exception&) {
        return {};
    }
}

}  // namespace

std::string clean_title(std::string_view title) {
    std::string out;
    for (auto word : base::text::split_white(title)) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

std::string chapters_prompt(const Transcript& t) {
    std::string entries;
    for (size_t i = 0; i < t.chapters.size(); ++i) {
        if (i > 0) entries += "\n\n";
        entries += "Chapter " + std::to_string(i + 1) + ": " + chapter_text(t, i);
    }
    return "Reply with ONLY a JSON array of " + std::to_string(t.chapters.size()) +
           " strings, one title per chapter, in order.\n\n" + entries;
}

std::string chat_body(std::string_view prompt, std::string_view region) {
    base::json::Writer w(false);
    w.begin_object();
    w.key("messages");
    w.begin_array();
    for (auto [content, role] : {std::pair{system_prompt, std::string_view("system")}, std::pair{prompt, std::string_view("user")}}) {
        w.begin_object();
        w.key("content");
        w.string(content);
        w.key("role");
        w.string(role);
        w.end_object();
    }
    w.end_array();
    w.key("model");
    w.string(region);
    w.key("temperature");
    w.f64(0.4);
    w.end_object();
    return std::move(w.out);
}

Outcome<std::vector<std::string>> titles_of(std::string_view answer, size_t chapters) {
    const size_t open = answer.find('['), close = answer.rfind(']');
    if (open == std::string_view::npos || close == std::string_view::npos) return std::unexpected("zuro's answer had no titles in it");
    const std::string_view list = close < open ? answer.substr(open, 1) : answer.substr(open, close - open + 1);
    const std::string asked = "zuro's answer wasn't the list of titles asked for";
    auto parsed = base::json::parse_dom(list);
    if (!parsed || !parsed->is_array()) return std::unexpected(asked);
    std::vector<std::string> titles;
    for (const json& item : *parsed) {
        if (!item.is_string()) return std::unexpected(asked);
        std::string title = clean_title(item.get<std::string>());
        while (title.ends_with('.')) title.pop_back();
        titles.push_back(std::move(title));
    }
    bool any_empty = false;
    for (auto& t : titles) any_empty = any_empty || t.empty();
    if (titles.size() != chapters || any_empty)
        return std::unexpected("zuro gave " + std::to_string(titles.size()) + " titles for " + std::to_string(chapters) +
                               " chapters");
    return titles;
}

Outcome<std::vector<Chapter>> name_chapters(const fs::path& take, const gateway::Access& access) {
    const fs::path file = take / "transcript.json";
    auto before = Transcript::load(file);
    if (!before) return std::unexpected("Transcribe the take first.");
    if (before->chapters.empty()) return std::unexpected("This take has no chapters to name.");

    quillora_export::http::Headers headers{
        {"Authorization", "Bearer " + access.credential},
        {"X-Client-App", "tarnwick"},
        {"X-Task", "text"},
        {"Content-Type", "application/json"},
    };
    auto answer = gateway::post(access, std::string(chat_path), headers, chat_body(chapters_prompt(*before), region()),
                                chat_answer_limit);
    if (!answer) return std::unexpected(answer.error().text);
    auto body = base::json::parse_dom(answer->body);
    const json read = body ? std::move(*body) : json();  // not JSON: read as null
    if (answer->status < 200 || answer->status > 299)
        return std::unexpected("zuro returned " + std::to_string(answer->status) + ": " + error_message(read));
    auto content = content_of(read);
    if (!content) return std::unexpected("zuro's answer was empty");
    auto titles = titles_of(*content, before->chapters.size());
    if (!titles) return std::unexpected(titles.error());

    // A transcription or an edit may have saved the file while zuro answered: titles for
    // chapters that are no longer there must not replace it.
    auto now = Transcript::load(file);
    auto starts = [](const Transcript& t) {
        std::vector<double> out;
        for (auto& c : t.chapters) out.push_back(c.start);
        return out;
    };
    if (!now || now->segments != before->segments || starts(*now) != starts(*before))
        return std::unexpected(std::string(changed_meanwhile));
    for (size_t i = 0; i < now->chapters.size(); ++i) now->chapters[i].title = (*titles)[i];
    if (auto saved = now->save(file); !saved) return std::unexpected("Couldn't save the transcript: " + saved.error().text);
    return now->chapters;
}

Outcome<std::vector<Chapter>> name_chapters(const fs::path& take) { return name_chapters(take, gateway::access()); }

}  // namespace quillora::transcribing
