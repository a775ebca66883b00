// Mounting, re-rendering and diffing: markup nodes against what is mounted, emitting patches.
#include "ui/detail.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ui::detail {

namespace {

std::unique_ptr<Mount> mount(Runtime& rt, const Node& n, Mount* dom_parent, Instance* owner, bool svg);
void update(Runtime& rt, Mount& m, const Node& n);
void unmount(Runtime& rt, Mount& m, bool detach);
void render_instance(Runtime& rt, Instance& in);

void emit(Runtime& rt, Patch::Op op, NodeId id, std::string name = {}, std::string value = {}, bool flag = false) {
    Patch p;
    p.op = op;
    p.id = id;
    p.name = std::move(name);
    p.value = std::move(value);
    p.flag = flag;
    rt.patches.push_back(std::move(p));
}

void emit_place(Runtime& rt, Patch::Op op, NodeId id, NodeId parent, NodeId before) {
    Patch p;
    p.op = op;
    p.id = id;
    p.parent = parent;
    p.before = before;
    rt.patches.push_back(std::move(p));
}

bool compatible(const Mount& m, const Node& n) {
    if (m.kind != n.kind) return false;
    if (m.kind == Node::Kind::Element) {
        const char* a = m.body->element.tag;
        const char* b = n.body->element.tag;
        return a == b || std::strcmp(a, b) == 0;
    }
    if (m.kind == Node::Kind::Component)
        return m.body->component.type == n.body->component.type &&
               m.body->component.render == n.body->component.render;
    return true;
}

void listen(Runtime& rt, NodeId id, const Listener& l) {
    if (l.event == "mounted") return;
    emit(rt, Patch::Op::Listen, id, l.event, {}, l.prevent_default);
}

// The page nodes that `children` put into their element, in order.
void collect(const std::vector<std::unique_ptr<Mount>>& children, std::vector<NodeId>& out) {
    for (const auto& c : children) {
        switch (c->kind) {
            case Node::Kind::Text:
            case Node::Kind::Element: out.push_back(c->id); break;
            case Node::Kind::Fragment:
            case Node::Kind::Component: collect(c->children, out); break;
            case Node::Kind::Empty: break;
        }
    }
}

// Marks the entries of `seq` (old positions, -1 for new nodes) that form a longest increasing
// run: those nodes stay where they are and the others move around them.
std::vector<bool> stay_put(const std::vector<int>& seq) {
    std::vector<int> tails;  // index into seq of the smallest tail of each run length
    std::vector<int> prev(seq.size(), -1);
    for (int i = 0; i < int(seq.size()); ++i) {
        if (seq[i] < 0) continue;
        auto it = std::lower_bound(tails.begin(), tails.end(), seq[i], [&](int t, int v) { return seq[t] < v; });
        if (it != tails.begin()) prev[i] = *(it - 1);
        if (it == tails.end())
            tails.push_back(i);
        else
            *it = i;
    }
    std::vector<bool> stay(seq.size(), false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = prev[i]) stay[i] = true;
    return stay;
}

// Brings the page children of element `e` into the order of its mounted children. Removed
// nodes are already gone from the page; new ones are inserted and moved ones moved.
// Whether `children` put exactly `ids[at...]` into their element, advancing `at`.
bool same_order(const std::vector<std::unique_ptr<Mount>>& children, const std::vector<NodeId>& ids, size_t& at) {
    for (const auto& c : children) {
        switch (c->kind) {
            case Node::Kind::Text:
            case Node::Kind::Element:
                if (at >= ids.size() || ids[at] != c->id) return false;
                ++at;
                break;
            case Node::Kind::Fragment:
            case Node::Kind::Component:
                if (!same_order(c->children, ids, at)) return false;
                break;
            case Node::Kind::Empty: break;
        }
    }
    return true;
}

void sync(Runtime& rt, Mount& e) {
    size_t at = 0;
    if (same_order(e.children, e.dom_children, at) && at == e.dom_children.size()) return;
    std::vector<NodeId> next;
    next.reserve(e.dom_children.size());
    collect(e.children, next);
    if (next == e.dom_children) return;
    if (e.dom_children.empty()) {
        for (NodeId id : next) emit_place(rt, Patch::Op::Insert, id, e.id, 0);
    } else {
        std::unordered_map<NodeId, int> old;
        old.reserve(e.dom_children.size());
        for (int i = 0; i < int(e.dom_children.size()); ++i) old.emplace(e.dom_children[i], i);
        std::vector<int> seq(next.size(), -1);
        for (size_t i = 0; i < next.size(); ++i)
            if (auto it = old.find(next[i]); it != old.end()) seq[i] = it->second;
        std::vector<bool> stay = stay_put(seq);
        for (size_t i = next.size(); i-- > 0;) {
            NodeId before = i + 1 < next.size() ? next[i + 1] : 0;
            if (seq[i] < 0)
                emit_place(rt, Patch::Op::Insert, next[i], e.id, before);
            else if (!stay[i])
                emit_place(rt, Patch::Op::Move, next[i], e.id, before);
        }
    }
    e.dom_children = std::move(next);
}

void reconcile(Runtime& rt, Mount& m, const std::vector<Node>& nodes, Mount* dom_parent, Instance* owner, bool svg) {
    auto& old = m.children;
    bool aligned = old.size() == nodes.size();
    for (size_t i = 0; aligned && i < nodes.size(); ++i) aligned = old[i]->key == nodes[i].key;
    if (aligned) {  // the common case: every node stays where it was
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (compatible(*old[i], nodes[i])) {
                update(rt, *old[i], nodes[i]);
            } else {
                unmount(rt, *old[i], true);
                old[i] = mount(rt, nodes[i], dom_parent, owner, svg);
            }
        }
        return;
    }
    std::vector<std::unique_ptr<Mount>> next;
    next.reserve(nodes.size());
    // Keyed nodes find their old selves by key, the others by their order among the unkeyed.
    std::unordered_map<std::string_view, size_t> keyed;
    std::vector<size_t> unkeyed;
    for (size_t i = 0; i < old.size(); ++i) {
        if (old[i]->key.empty())
            unkeyed.push_back(i);
        else
            keyed.emplace(old[i]->key, i);
    }
    size_t u = 0;
    for (const Node& n : nodes) {
        size_t at = old.size();
        if (!n.key.empty()) {
            if (auto it = keyed.find(n.key); it != keyed.end()) {
                at = it->second;
                keyed.erase(it);
            }
        } else if (u < unkeyed.size()) {
            at = unkeyed[u++];
        }
        if (at < old.size() && compatible(*old[at], n)) {
            update(rt, *old[at], n);
            next.push_back(std::move(old[at]));
        } else {
            next.push_back(mount(rt, n, dom_parent, owner, svg));
        }
    }
    for (auto& o : old)
        if (o) unmount(rt, *o, true);
    m.children = std::move(next);
}

void update_attrs(Runtime& rt, NodeId id, const std::vector<Attr>& was, const std::vector<Attr>& now) {
    bool same_names = was.size() == now.size();
    for (size_t i = 0; same_names && i < now.size(); ++i) same_names = was[i].name == now[i].name;
    if (same_names) {
        for (size_t i = 0; i < now.size(); ++i)
            if (was[i].value != now[i].value) emit(rt, Patch::Op::SetAttribute, id, now[i].name, now[i].value);
        return;
    }
    for (const Attr& a : was)
        if (std::none_of(now.begin(), now.end(), [&](const Attr& b) { return b.name == a.name; }))
            emit(rt, Patch::Op::RemoveAttribute, id, a.name);
    for (const Attr& a : now) {
        auto it = std::find_if(was.begin(), was.end(), [&](const Attr& b) { return b.name == a.name; });
        if (it == was.end() || it->value != a.value) emit(rt, Patch::Op::SetAttribute, id, a.name, a.value);
    }
}

void update_listeners(Runtime& rt, NodeId id, const std::vector<Listener>& was, const std::vector<Listener>& now) {
    auto find = [](const std::vector<Listener>& in, const Listener& l) {
        return std::find_if(in.begin(), in.end(), [&](const Listener& o) { return o.event == l.event; });
    };
    for (const Listener& l : was)
        if (l.event != "mounted" && find(now, l) == now.end()) emit(rt, Patch::Op::Unlisten, id, l.event);
    for (const Listener& l : now) {
        auto it = find(was, l);
        if (it == was.end() || it->prevent_default != l.prevent_default) listen(rt, id, l);
    }
}

std::unique_ptr<Mount> mount(Runtime& rt, const Node& n, Mount* dom_parent, Instance* owner, bool svg) {
    auto m = std::make_unique<Mount>();
    m->kind = n.kind;
    m->key = n.key;
    m->body = n.body;
    m->dom_parent = dom_parent;
    m->owner = owner;
    m->svg = svg;
    switch (n.kind) {
        case Node::Kind::Empty: break;
        case Node::Kind::Text:
            m->id = rt.next_node++;
            rt.nodes.emplace(m->id, m.get());
            emit(rt, Patch::Op::CreateText, m->id, {}, n.body->text);
            break;
        case Node::Kind::Element: {
            const Element& el = n.body->element;
            m->svg = svg || std::strcmp(el.tag, "svg") == 0;
            m->id = rt.next_node++;
            rt.nodes.emplace(m->id, m.get());
            emit(rt, Patch::Op::Create, m->id, el.tag, {}, m->svg);
            for (const Attr& a : el.attrs) emit(rt, Patch::Op::SetAttribute, m->id, a.name, a.value);
            for (const Listener& l : el.listeners) {
                if (l.event == "mounted") rt.mounted.push_back(m->id);
                listen(rt, m->id, l);
            }
            reconcile(rt, *m, el.children, m.get(), owner, m->svg);
            sync(rt, *m);
            break;
        }
        case Node::Kind::Fragment: reconcile(rt, *m, n.body->children, dom_parent, owner, svg); break;
        case Node::Kind::Component: {
            auto in = std::make_shared<Instance>();
            in->rt = &rt;
            in->mount = m.get();
            in->parent = owner;
            in->depth = owner ? owner->depth + 1 : 1;
            in->self = in;
            in->observer = add_observer({ObserverKind::Render, &rt, 0, in.get(), nullptr, nullptr});
            m->instance = in;
            render_instance(rt, *in);
            break;
        }
    }
    return m;
}

void update(Runtime& rt, Mount& m, const Node& n) {
    switch (m.kind) {
        case Node::Kind::Empty: break;
        case Node::Kind::Text:
            if (m.body->text != n.body->text) emit(rt, Patch::Op::SetText, m.id, {}, n.body->text);
            m.body = n.body;
            break;
        case Node::Kind::Element: {
            if (m.body == n.body) break;
            const Element& was = m.body->element;
            const Element& now = n.body->element;
            update_attrs(rt, m.id, was.attrs, now.attrs);
            update_listeners(rt, m.id, was.listeners, now.listeners);
            auto keep = std::move(m.body);  // the old handlers stay alive until the diff is done
            m.body = n.body;
            reconcile(rt, m, now.children, &m, m.owner, m.svg);
            sync(rt, m);
            break;
        }
        case Node::Kind::Fragment:
            m.body = n.body;
            reconcile(rt, m, n.body->children, m.dom_parent, m.owner, m.svg);
            break;
        case Node::Kind::Component: {
            Instance& in = *m.instance;
            const Component& was = m.body->component;
            const Component& now = n.body->component;
            bool same = was.props == now.props || (now.same && now.same(was.props.get(), now.props.get()));
            if (!same) {
                m.body = n.body;
                render_instance(rt, in);
            } else if (in.dirty) {
                render_instance(rt, in);
            }
            break;
        }
    }
}

void drop_instance(Runtime& rt, Instance& in) {
    for (uint64_t id : std::vector<uint64_t>(in.tasks)) cancel_task(rt, id);
    in.tasks.clear();
    {
        Enter scope(Current{&rt, &in, 0, 0, false});
        for (auto it = in.drops.rbegin(); it != in.drops.rend(); ++it) guarded("a clean-up", *it);
    }
    for (const auto& e : in.effects) {
        observers().erase(e->observer);
        rt.pending_effects.erase(e->observer);
    }
    for (uint64_t id : in.memos) observers().erase(id);
    observers().erase(in.observer);
    in.dirty = false;
    in.mount = nullptr;
}

void unmount(Runtime& rt, Mount& m, bool detach) {
    switch (m.kind) {
        case Node::Kind::Empty: break;
        case Node::Kind::Text:
            if (detach) emit(rt, Patch::Op::Remove, m.id);
            rt.nodes.erase(m.id);
            break;
        case Node::Kind::Element:
            if (detach) emit(rt, Patch::Op::Remove, m.id);
            for (auto& c : m.children) unmount(rt, *c, false);
            rt.nodes.erase(m.id);
            rt.reassert.erase(m.id);
            break;
        case Node::Kind::Fragment:
            for (auto& c : m.children) unmount(rt, *c, detach);
            break;
        case Node::Kind::Component:
            for (auto& c : m.children) unmount(rt, *c, detach);
            drop_instance(rt, *m.instance);
            break;
    }
}

void render_instance(Runtime& rt, Instance& in) {
    Node out;
    {
        Observer& o = observers().at(in.observer);
        ++o.epoch;
        Enter scope(Current{&rt, &in, in.observer, o.epoch, true});
        in.next_slot = 0;
        in.dirty = false;
        const Component& c = in.mount->body->component;
        // A render that throws shows nothing until its next render.
        bool whole = guarded("a component's render", [&] { out = c.render(c.type, c.props.get()); });
        if (whole && !in.cut_short && in.renders > 0 && in.next_slot != in.slots.size())
            misuse("a component called fewer hooks than at its first render");
        in.cut_short = !whole;
        ++in.renders;
    }
    std::vector<Node> one{std::move(out)};
    reconcile(rt, *in.mount, one, in.mount->dom_parent, &in, in.mount->svg);
}

// Sets the live state of a control back to what the last render said, after the person
// changed it: a slider, checkbox or list shows the state, not the gesture.
void collect_options(const Mount& m, std::vector<const Mount*>& out) {
    for (const auto& c : m.children) {
        if (c->kind == Node::Kind::Element && std::strcmp(c->body->element.tag, "option") == 0)
            out.push_back(c.get());
        else if (c->kind != Node::Kind::Text)
            collect_options(*c, out);
    }
}

const Attr* find_attr(const Mount& m, std::string_view name) {
    for (const Attr& a : m.body->element.attrs)
        if (a.name == name) return &a;
    return nullptr;
}

void reassert(Runtime& rt, const Mount& m) {
    const char* tag = m.body->element.tag;
    if (std::strcmp(tag, "select") == 0) {
        std::vector<const Mount*> options;
        collect_options(m, options);
        for (const Mount* o : options) {
            if (find_attr(*o, "selected"))
                emit(rt, Patch::Op::SetAttribute, o->id, "selected", "");
            else
                emit(rt, Patch::Op::RemoveAttribute, o->id, "selected");
        }
        return;
    }
    if (const Attr* v = find_attr(m, "value")) emit(rt, Patch::Op::SetAttribute, m.id, "value", v->value);
    const Attr* t = find_attr(m, "type");
    if (t && (t->value == "checkbox" || t->value == "radio")) {
        if (find_attr(m, "checked"))
            emit(rt, Patch::Op::SetAttribute, m.id, "checked", "");
        else
            emit(rt, Patch::Op::RemoveAttribute, m.id, "checked");
    }
}

void run_mounted(Runtime& rt, NodeId id) {
    auto it = rt.nodes.find(id);
    if (it == rt.nodes.end()) return;
    auto body = it->second->body;
    for (const Listener& l : body->element.listeners) {
        if (l.event != "mounted" || !l.run) continue;
        ScopeGuard scope(l.scope);
        Event e;
        e.type = "mounted";
        e.target = id;
        guarded("a mounted handler", [&] { l.run(e); });
    }
}

void run_effect(Runtime& rt, uint64_t id) {
    auto it = observers().find(id);
    if (it == observers().end()) return;
    Observer& o = it->second;
    ++o.epoch;
    Effect* effect = o.effect;
    Enter scope(Current{&rt, o.instance, id, o.epoch, false});
    guarded("an effect", effect->run);
}

}  // namespace

std::unordered_map<uint64_t, Observer>& observers() {
    static thread_local std::unordered_map<uint64_t, Observer> all;
    return all;
}

uint64_t add_observer(Observer o) {
    static thread_local uint64_t next = 1;
    observers().emplace(next, o);
    return next++;
}

void invalidate(uint64_t id, uint64_t epoch) {
    auto it = observers().find(id);
    if (it == observers().end() || it->second.epoch != epoch) return;
    Observer& o = it->second;
    Runtime& rt = *o.rt;
    // A write from another window's handler: wake this one so it renders too.
    if (current().rt != &rt) rt.inbox->post([] {});
    switch (o.kind) {
        case ObserverKind::Render:
            if (!o.instance->dirty) {
                o.instance->dirty = true;
                rt.dirty.push_back(id);
            }
            break;
        case ObserverKind::Effect: rt.pending_effects.insert(id); break;
        case ObserverKind::Memo:
            if (!o.memo->dirty) {
                o.memo->dirty = true;
                rt.dirty_memos.push_back(id);
            }
            break;
    }
}

void mount_root(Runtime& rt, Node node) {
    auto body = std::make_shared<Body>();
    body->element.tag = "body";
    rt.root.kind = Node::Kind::Element;
    rt.root.body = body;
    rt.root.id = 0;
    rt.nodes.emplace(0, &rt.root);
    std::vector<Node> one{std::move(node)};
    reconcile(rt, rt.root, one, &rt.root, rt.root_instance.get(), false);
    sync(rt, rt.root);
}

void unmount_all(Runtime& rt) {
    for (auto& c : rt.root.children) unmount(rt, *c, true);
    rt.root.children.clear();
    rt.patches.clear();
}

void flush(Runtime& rt) {
    if (rt.flushing) return;
    rt.flushing = true;
    for (int round = 0;; ++round) {
        if (round == 100) {
            std::fprintf(stderr, "ui: the page did not settle after 100 render rounds; "
                                 "a render or effect keeps writing a signal it reads.\n");
            break;
        }
        while (!rt.dirty_memos.empty()) {
            auto ids = std::move(rt.dirty_memos);
            rt.dirty_memos.clear();
            for (uint64_t id : ids)
                if (auto it = observers().find(id); it != observers().end() && it->second.memo->dirty)
                    refresh_memo(*it->second.memo);
        }
        if (!rt.dirty.empty()) {
            // Parents first: a parent's render may render the child too, or drop it.
            std::vector<std::pair<int, uint64_t>> order;
            for (uint64_t id : rt.dirty)
                if (auto it = observers().find(id); it != observers().end())
                    order.emplace_back(it->second.instance->depth, id);
            rt.dirty.clear();
            std::stable_sort(order.begin(), order.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto [depth, id] : order) {
                auto it = observers().find(id);
                if (it == observers().end() || !it->second.instance->dirty) continue;
                Instance& in = *it->second.instance;
                render_instance(rt, in);
                sync(rt, *in.mount->dom_parent);
            }
        }
        for (NodeId id : rt.reassert)
            if (auto it = rt.nodes.find(id); it != rt.nodes.end()) reassert(rt, *it->second);
        rt.reassert.clear();
        // A focus asked for by an element that has left the page again goes nowhere.
        std::erase_if(rt.patches, [&](const Patch& p) { return p.op == Patch::Op::Focus && !rt.nodes.contains(p.id); });
        if (!rt.patches.empty()) {
            auto patches = std::move(rt.patches);
            rt.patches.clear();
            if (rt.host.apply) rt.host.apply(patches);
        }
        auto mounted = std::move(rt.mounted);
        rt.mounted.clear();
        for (NodeId id : mounted) run_mounted(rt, id);
        auto effects = std::move(rt.pending_effects);
        rt.pending_effects.clear();
        for (uint64_t id : effects) run_effect(rt, id);
        if (rt.dirty.empty() && rt.dirty_memos.empty() && rt.pending_effects.empty() && rt.patches.empty() &&
            rt.mounted.empty())
            break;
    }
    rt.flushing = false;
}

void dispatch_event(Runtime& rt, Event& event) {
    auto it = rt.nodes.find(event.target);
    if (it == rt.nodes.end()) return;  // the node left the page before its event arrived
    static const char* const no_bubbling[] = {"mounted", "error", "loadedmetadata", "focus", "blur"};
    bool bubbles = std::none_of(std::begin(no_bubbling), std::end(no_bubbling),
                                [&](const char* t) { return event.type == t; });
    if (event.type == "input" || event.type == "change") rt.reassert.insert(event.target);
    for (Mount* m = it->second; m && m != &rt.root; m = m->dom_parent) {
        if (m->kind != Node::Kind::Element) continue;
        auto body = m->body;  // handlers stay alive while they run
        for (const Listener& l : body->element.listeners) {
            if (l.event != event.type || !l.run) continue;
            ScopeGuard scope(l.scope);
            guarded("an event handler", [&] { l.run(event); });
        }
        if (event.stopped || !bubbles) break;
    }
}

}  // namespace ui::detail
