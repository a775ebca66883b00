#include "ui/patch.h"

#include "base/json_write.h"

#include <nlohmann/json.hpp>

namespace ui {

namespace {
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
}  // namespace

std::string to_json(const std::vector<Patch>& patches) {
    base::json::Writer w(false);
    w.begin_array();
    for (const Patch& p : patches) {
        w.begin_object();
        w.key("op");
        w.string(op_name(p.op));
        w.key("id");
        w.u64(p.id);
        switch (p.op) {
            case Patch::Op::Create:
                w.key("tag");
                w.string(p.name);
                if (p.flag) {
                    w.key("svg");
                    w.boolean(true);
                }
                break;
            case Patch::Op::SetAttribute:
                w.key("name");
                w.string(p.name);
                w.key("value");
                w.string(p.value);
                break;
            case Patch::Op::RemoveAttribute:
                w.key("name");
                w.string(p.name);
                break;
            case Patch::Op::CreateText:
            case Patch::Op::SetText:
                w.key("text");
                w.string(p.value);
                break;
            case Patch::Op::Insert:
            case Patch::Op::Move:
                w.key("parent");
                w.u64(p.parent);
                w.key("before");
                w.u64(p.before);
                break;
            case Patch::Op::Listen:
                w.key("event");
                w.string(p.name);
                if (p.flag) {
                    w.key("prevent");
                    w.boolean(true);
                }
                break;
            case Patch::Op::Unlisten:
                w.key("event");
                w.string(p.name);
                break;
            case Patch::Op::Remove:
            case Patch::Op::Focus:
                break;
        }
        w.end_object();
    }
    w.end_array();
    return std::move(w.out);
}

base::Result<Event> event_from_json(std::string_view text) {
    try {
        auto j = nlohmann::json::parse(text);
        if (!j.is_object() || !j.contains("target") || !j.contains("type"))
            return base::fail("The page sent an event without a target or type.");
        Event e;
        e.target = j.at("target").get<NodeId>();
        e.type = j.at("type").get<std::string>();
        e.value = j.value("value", std::string());
        e.checked = j.value("checked", false);
        e.files = j.value("files", std::vector<std::string>());
        e.key = j.value("key", std::string());
        e.repeat = j.value("repeat", false);
        e.client_x = j.value("x", 0.0);
        e.client_y = j.value("y", 0.0);
        return e;
    } catch (const std::exception& ex) {
        return base::fail(std::string("The page sent an event that can't be read: ") + ex.what());
    }
}

}  // namespace ui
