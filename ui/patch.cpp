/*
 * Translates between the runtime and the page script: a list of patches becomes a JSON array, and
 * the JSON of one event becomes an Event. On the way out, each object starts with the operation
 * and node id, then carries only the members that operation uses, in the order of the list. On the
 * way in, bad text becomes a failed result instead of an exception. Nothing is kept between calls.
 */
#include "ui/patch.h"

#include "base/json_write.h"

#include <nlohmann/json.hpp>

namespace ui {

namespace {
// These strings are the page script's vocabulary, so a change here needs the same change there.
// With no default case, a compiler can warn about an Op left out.
const char* op_name(Patch::Op op) {
    switch (op) {
        case Patch::Op::Create: return "create";
        case Patch::Op::CreateText: return "create_text";
        case Patch::Op::SetAttribute: return "set";
        case Patch::Op::RemoveAttribute: return "unset";
        case Patch::Op::SetText: return "set_text";
        case Patch::Op::Insert: return "insert";
        case Patch::Op::Move: return "move";
        case Patch::Op::Remove: return "remove";
        case Patch::Op::Listen: return "listen";
        case Patch::Op::Unlisten: return "unlisten";
        case Patch::Op::Focus: return "focus";
    }
    return "";
}


void put(base::json::Writer& w, const char* key, std::string_view v) {
    w.key(key);
    w.string(v);
}

void put(base::json::Writer& w, const char* key, uint64_t v) {
    w.key(key);
    w.u64(v);
}

// A false flag writes nothing, so the reader must take a missing member as false: a Create of a
// plain div has no "svg" member.
void put_flag(base::json::Writer& w, const char* key, bool on) {
    if (!on) return;
    w.key(key);
    w.boolean(true);
}

}  // namespace

std::string to_json(const std::vector<Patch>& patches) {
    base::json::Writer w(false);
    w.begin_array();
    for (const Patch& p : patches) {
        w.begin_object();
        put(w, "op", op_name(p.op));
        put(w, "id", p.id);
        switch (p.op) {
            case Patch::Op::Create:
                put(w, "tag", p.name);
                put_flag(w, "svg", p.flag);
                break;
            case Patch::Op::SetAttribute:
                put(w, "name", p.name);
                put(w, "value", p.value);
                break;
            case Patch::Op::RemoveAttribute: put(w, "name", p.name); break;
            case Patch::Op::CreateText:
            case Patch::Op::SetText: put(w, "text", p.value); break;
            case Patch::Op::Insert:
            case Patch::Op::Move:
                put(w, "parent", p.parent);
                put(w, "before", p.before);
                break;
            case Patch::Op::Listen:
                put(w, "event", p.name);
                put_flag(w, "prevent", p.flag);
                break;
            case Patch::Op::Unlisten: put(w, "event", p.name); break;
            case Patch::Op::Remove:
            case Patch::Op::Focus: break;
        }
        w.end_object();
    }
    w.end_array();
    // The text is a member of the writer, which a plain return would copy.
    return std::move(w.out);
}

// Checks only the form of the event. Whether the target is still on the page is for dispatch_event
// to find out.
base::Result<Event> event_from_json(std::string_view text) {
    try {
        auto j = nlohmann::json::parse(text);
        if (!j.is_object() || !j.contains("target") || !j.contains("type"))
            return base::fail("The page sent an event without a target or type.");
        Event e;
        e.target = j.at("target").get<NodeId>();
        e.type = j.at("type").get<std::string>();
        // The defaults from here on stand in for missing members only. A member of the wrong type,
        // such as a null "value", throws and the whole event is refused.
        e.value = j.value("value", std::string());
        e.checked = j.value("checked", false);
        e.files = j.value("files", std::vector<std::string>());
        e.key = j.value("key", std::string());
        e.repeat = j.value("repeat", false);
        e.client_x = j.value("x", 0.0);
        e.client_y = j.value("y", 0.0);
        e.offset_x = j.value("ox", 0.0);
        e.offset_y = j.value("oy", 0.0);
        e.offset_width = j.value("ow", 0.0);
        e.offset_height = j.value("oh", 0.0);
        e.button = j.value("button", 0);
        return e;
    } catch (const std::exception& ex) {
        return base::fail(std::string("The page sent an event that can't be read: ") + ex.what());
    }
}

}  // namespace ui
