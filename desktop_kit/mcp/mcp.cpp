/*
 * Turns one line of input into an outcome and builds the JSON-RPC messages sent back. The read
 * function answers protocol methods itself and offers a tool call to the shared library first when
 * the server has it enabled. A call the library doesn't take is returned as a Call, and its
 * handler's result is then meant to go through answer, which wraps it in the same way as a library
 * result. Nothing here writes output or keeps state between lines.
 */
#include "desktop_kit/mcp/mcp.h"

#include <algorithm>
#include <exception>

#include "base/text.h"
#include "desktop_kit/mcp/library_tools.h"

namespace desktop_kit::mcp {

namespace {

constexpr int64_t not_json = -32700;
constexpr int64_t no_method = -32601;

Json initialize_result(const Server& server, const Json& params) {
    // Missing or malformed params leave this null, which negotiate answers with the server's own
    // revision.
    Json requested = params.is_object() && params.contains("protocolVersion") ? params["protocolVersion"] : Json();
    return {
        {"capabilities", {{"tools", Json::object()}}},
        {"instructions", instructions(server)},
        {"protocolVersion", negotiate(requested)},
        {"serverInfo", {{"name", server.name}, {"version", server.version}}},
    };
}

Json tool_list(const Server& server) {
    Json list = server.tools ? server.tools() : Json::array();
    // The application's tools come first. If its function returns something other than an array,
    // that value is passed on as it is and the library's tools are not added.
    if (server.library && list.is_array())
        for (auto& tool : library_tools::tools()) list.push_back(std::move(tool));
    return {{"tools", std::move(list)}};
}

// Never rejects a call: parts that are absent or of the wrong type keep their defaults, so whoever
// serves the call has to deal with an empty name or null arguments.
Call call_of(Json id, const Json& params) {
    Call call{std::move(id), "", nullptr, nullptr};
    if (!params.is_object()) return call;
    if (auto it = params.find("name"); it != params.end() && it->is_string()) call.name = it->get<std::string>();
    if (auto it = params.find("arguments"); it != params.end()) call.arguments = *it;
    if (auto meta = params.find("_meta"); meta != params.end() && meta->is_object())
        if (auto token = meta->find("progressToken"); token != meta->end()) call.progress_token = *token;
    return call;
}

}  // namespace

std::string negotiate(const Json& requested) {
    if (!requested.is_string()) return std::string(protocol_version);
    // Byte order with the shorter text first when one is a prefix of the other.
    const auto& text = requested.get_ref<const std::string&>();
    // Revisions are dates, so text order is age order: "2024-11-05" is echoed back, while
    // "2026-01-01" gets "2025-06-18".
    return std::string_view(text) <= protocol_version ? text : std::string(protocol_version);
}

std::string instructions(const Server& server) {
    std::string text(server.instructions);
    if (server.library) {
        text += ' ';
        text += library_tools::instructions;
    }
    return text;
}

Outcome read(const Server& server, std::string_view line) {
    if (base::text::trim(line).empty()) return std::monostate{};
    auto message = parse(line);
    // The id couldn't be read, so the error carries a null one, as JSON-RPC asks.
    if (!message) return error(nullptr, not_json, "not JSON");
    // A message without an id is a notification, which must get no reply. Anything that isn't an
    // object, a batch array included, is dropped here as well.
    if (!message->is_object() || !message->contains("id")) return std::monostate{};
    Json id = (*message)["id"];
    auto method_it = message->find("method");
    std::string method = method_it != message->end() && method_it->is_string() ? method_it->get<std::string>() : "";
    auto params_it = message->find("params");
    Json params = params_it != message->end() ? *params_it : Json();

    if (method == "ping") return result(std::move(id), Json::object());
    if (method == "initialize") return result(std::move(id), initialize_result(server, params));
    if (method == "tools/list") return result(std::move(id), tool_list(server));
    if (method == "tools/call") {
        Call call = call_of(std::move(id), params);
        // The library goes first, so a name it serves hides an application tool of the same name.
        // An empty result means it doesn't take this name, and the call falls through to the
        // handler.
        if (server.library) {
            std::optional<Answer> served;
            try {
                served = library_tools::call(call.name, call.arguments);
            } catch (const std::exception& e) {
                // An exception becomes a failed answer, so the client still gets a reply to its
                // id.
                served = base::fail("the tool " + call.name + " failed: " + e.what());
            }
            if (served) return answer(call, *served);
        }
        return call;
    }
    return error(std::move(id), no_method, "no method " + method);
}

// A failed tool is still a JSON-RPC result, marked with "isError", so the assistant can read the
// text; error is kept for faults in the message itself.
Json answer(const Call& call, const Answer& outcome) {
    Json item = {{"text", outcome ? pretty(*outcome) : outcome.error().text}, {"type", "text"}};
    return result(call.id, {{"content", Json::array({std::move(item)})}, {"isError", !outcome}});
}

Json result(Json id, Json value) {
    return {{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"result", std::move(value)}};
}

Json error(Json id, int64_t code, std::string message) {
    return {{"error", {{"code", code}, {"message", std::move(message)}}}, {"id", std::move(id)}, {"jsonrpc", "2.0"}};
}

std::string pretty(const Json& value) {
    try {
        return without_nulls(value).dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        return "";
    }
}

Json without_nulls(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (auto& [key, member] : value.items())
            if (!member.is_null()) out[key] = without_nulls(member);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        // Null elements stay, since removing them would shift the positions of the others: {"a":
        // null, "b": [1, null]} becomes {"b": [1, null]}.
        for (auto& element : value) out.push_back(without_nulls(element));
        return out;
    }
    return value;
}

}  // namespace desktop_kit::mcp
