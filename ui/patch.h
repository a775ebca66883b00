#pragma once
// The page patch list: what a render changed, addressed by node ids, in the order a backend
// applies it. The in-memory page applies it directly; the window's page script applies its
// JSON form. Node 0 is the page's root container.
#include "base/result.h"
#include "ui/node.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

struct Patch {
    enum class Op : uint8_t {
        Create,           // id, name = tag; flag = in the SVG namespace
        CreateText,       // id, value = text
        SetAttribute,     // id, name, value; "value", "checked" and "selected" set the live state too
        RemoveAttribute,  // id, name
        SetText,          // id, value
        Insert,           // id (detached) into parent before `before` (0: at the end)
        Move,             // id (attached to parent) to before `before` (0: to the end)
        Remove,           // id and everything under it leave the page
        Listen,           // id, name = event; flag = suppress the browser's own action
        Unlisten,         // id, name = event
        Focus,            // id asks for the keyboard focus
    };
    Op op = Op::Create;
    NodeId id = 0;
    NodeId parent = 0;
    NodeId before = 0;
    std::string name;
    std::string value;
    bool flag = false;
    bool operator==(const Patch&) const = default;
};

// A JSON array of objects such as {"op":"insert","id":7,"parent":3,"before":0}.
std::string to_json(const std::vector<Patch>& patches);

// An event as the page script posts it: {"target":7,"type":"input","value":"0.5"}, with the
// optional members "checked", "files", "key", "repeat", "x" and "y".
base::Result<Event> event_from_json(std::string_view json);

}  // namespace ui
