// Mounting, re-rendering and diffing: markup nodes against what is mounted, emitting patches.
#include "ui/detail.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ui::detail {

namespace {

// Declared ahead because these three and reconcile call one another down the tree. None of them
// places the topmost nodes it makes: that is left to sync on the element around them.
std::unique_ptr<Mount> mount(Runtime& rt, const Node& n, Mount* dom_parent, Instance* owner, bool svg);
void update(Runtime& rt, Mount& m, const Node& n);
void unmount(Runtime& rt, Mount& m, bool detach);

}  // namespace

// Patches are applied in the order they are added, so a node's Create must be emitted before any
// patch that names it.
void emit(Runtime& rt, Patch::Op op, NodeId id, std::string name, std::string value, bool flag) {
    Patch p;
    p.op = op;
    p.id = id;
    p.name = std::move(name);
    p.value = std::move(value);
    p.flag = flag;
    rt.patches.push_back(std::move(p));
}

namespace {

void emit_place(Runtime& rt, Patch::Op op, NodeId id, NodeId parent, NodeId before) {
    Patch p;
    p.op = op;
    p.id = id;
    p.parent = parent;
    p.before = before;
    rt.patches.push_back(std::move(p));
}

// Whether the mount can be updated in place; if not, it is replaced, and any component state under
// it is lost.
bool compatible(const Mount& m, const Node& n) {
    if (m.kind != n.kind) return false;
    if (m.kind == Node::Kind::Element) {
        const char* a = m.body->element.tag;
        const char* b = n.body->element.tag;
        // Equal pointers settle it without reading the strings; equal tags may still have
        // different addresses.
        return a == b || std::strcmp(a, b) == 0;
    }
    if (m.kind == Node::Kind::Component)
        return m.body->component.type == n.body->component.type &&
               m.body->component.render == n.body->component.render;
    return true;
}

void listen(Runtime& rt, NodeId id, const Listener& l) {
    // The page has no such event: flush runs these handlers itself from rt.mounted.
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
    // For {2, 0, 1, -1, 3}, the 2 starts a run, the 0 replaces it as the smallest tail, and 1 and
    // 3 extend that run. Entries 1, 2 and 4 stay, entry 0 moves, and the new node at entry 3 is
    // skipped.
    std::vector<int> tails;  // index into seq of the smallest tail of each run length
    std::vector<int> prev(seq.size(), -1);
    for (int i = 0; i < int(seq.size()); ++i) {
        if (seq[i] < 0) continue;
        // The binary search works because the old positions that tails points to increase from
        // front to back.
        auto it = std::lower_bound(tails.begin(), tails.end(), seq[i], [&](int t, int v) { return seq[t] < v; });
        if (it != tails.begin()) prev[i] = *(it - 1);
        if (it == tails.end())
            tails.push_back(i);
        else
            *it = i;
    }
    std::vector<bool> stay(seq.size(), false);
    // Walks back through prev, since tails itself can mix entries of different runs.
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = prev[i]) stay[i] = true;
    return stay;
}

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

}  // namespace

// Brings the page children of element `e` into the order of its mounted children. Removed
// nodes are already gone from the page; new ones are inserted and moved ones moved.
void sync(Runtime& rt, Mount& e) {
    size_t at = 0;
    // The size test catches nodes removed from the end, where everything still mounted matches.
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
        // Goes from back to front so that the node used as the anchor is already in its final
        // place. From 1, 2, 3 to 3, 1, 2 the old positions are {2, 0, 1}: 2 and 1 stay, and a
        // single Move puts 3 before 1.
        for (size_t i = next.size(); i-- > 0;) {
            NodeId before = i + 1 < next.size() ? next[i + 1] : 0;
            if (seq[i] < 0)
                emit_place(rt, Patch::Op::Insert, next[i], e.id, before);
            else if (!stay[i])
                emit_place(rt, Patch::Op::Move, next[i], e.id, before);
        }
    }
    // Records the order the page will have once the queued patches are applied, which the next
    // sync compares against.
    e.dom_children = std::move(next);
}

namespace {

// Matches the mounts under m with new markup, updating, mounting or unmounting each. It changes no
// order on the page, so a sync of the enclosing element must follow.
void reconcile(Runtime& rt, Mount& m, const std::vector<Node>& nodes, Mount* dom_parent, Instance* owner, bool svg) {
    auto& old = m.children;
    bool aligned = old.size() == nodes.size();
    for (size_t i = 0; aligned && i < nodes.size(); ++i) aligned = old[i]->key == nodes[i].key;
    if (aligned) {  // the common case: every node stays where it was
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (compatible(*old[i], nodes[i])) {
                update(rt, *old[i], nodes[i]);
            } else {
                // The replacement gets a new id, which is how sync notices it and inserts it at
                // this position.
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
    // If two old nodes share a key, emplace keeps the first; the second finds no match and is
    // unmounted below.
    for (size_t i = 0; i < old.size(); ++i) {
        if (old[i]->key.empty())
            unkeyed.push_back(i);
        else
            keyed.emplace(old[i]->key, i);
    }
    size_t u = 0;
    // With old keys a, b, c and new keys c, a, d, the mounts of c and a are updated and kept, d is
    // mounted and b is unmounted.
    for (const Node& n : nodes) {
        size_t at = old.size();
        if (!n.key.empty()) {
            if (auto it = keyed.find(n.key); it != keyed.end()) {
                at = it->second;
                // Each old mount can be claimed once. A second new node with the same key is
                // mounted afresh instead of reaching for a pointer already moved away.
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
    // Matched entries were moved out and are null, so what is left has no place in the new markup.
    // Its Remove patches must come from here, as sync emits none.
    for (auto& o : old)
        if (o) unmount(rt, *o, true);
    m.children = std::move(next);
}

// Same names in the same order need only their values compared. Otherwise names are matched: from
// class=a, id=x to class=b, id is removed and class is set to b.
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

// Only the event name and the prevent flag reach the page. A new handler for the same event needs
// no patch, because dispatch_event reads the handlers from the mount's current body.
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
            // Inherited downwards, because elements inside an svg must be created in its namespace
            // too.
            m->svg = svg || std::strcmp(el.tag, "svg") == 0;
            m->id = rt.next_node++;
            rt.nodes.emplace(m->id, m.get());
            emit(rt, Patch::Op::Create, m->id, el.tag, {}, m->svg);
            for (const Attr& a : el.attrs) emit(rt, Patch::Op::SetAttribute, m->id, a.name, a.value);
            for (const Listener& l : el.listeners) {
                // Queued before the children are mounted, so a parent's mounted handler runs
                // before theirs.
                if (l.event == "mounted") rt.mounted.push_back(m->id);
                listen(rt, m->id, l);
            }
            reconcile(rt, *m, el.children, m.get(), owner, m->svg);
            // The element's children are inserted while it is still detached itself, so the
            // subtree enters the page whole when the element above is synced.
            sync(rt, *m);
            break;
        }
        // A fragment has no page node, so its children belong to the element around it.
        case Node::Kind::Fragment: reconcile(rt, *m, n.body->children, dom_parent, owner, svg); break;
        case Node::Kind::Component: {
            auto in = std::make_shared<Instance>();
            in->rt = &rt;
            in->mount = m.get();
            in->parent = owner;
            // One more than the owner's, which lets flush render parents before children.
            in->depth = owner ? owner->depth + 1 : 1;
            in->self = in;
            // Must exist before the first render, which looks the observer up and would throw
            // without it.
            in->observer = add_observer({ObserverKind::Render, &rt, 0, in.get(), nullptr, nullptr});
            m->instance = in;
            render_instance(rt, *in);
            break;
        }
    }
    return m;
}

// The node must have passed compatible first: the kinds are not checked again, and a changed tag
// would go unnoticed.
void update(Runtime& rt, Mount& m, const Node& n) {
    switch (m.kind) {
        case Node::Kind::Empty: break;
        case Node::Kind::Text:
            if (m.body->text != n.body->text) emit(rt, Patch::Op::SetText, m.id, {}, n.body->text);
            m.body = n.body;
            break;
        case Node::Kind::Element: {
            // A shared body means identical markup, so the whole subtree is skipped. Dirty
            // components inside it are still reached through rt.dirty.
            if (m.body == n.body) break;
            const Element& was = m.body->element;
            const Element& now = n.body->element;
            update_attrs(rt, m.id, was.attrs, now.attrs);
            update_listeners(rt, m.id, was.listeners, now.listeners);
            // Replaced only after both diffs, because was refers into the old body.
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
            // Equal props with a clean instance keep what is shown. A dirty one is rendered here,
            // which clears its flag, so flush then passes over its queued id.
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
    // Works on a copy, so the loop holds even if cancelling changes the list.
    for (uint64_t id : std::vector<uint64_t>(in.tasks)) cancel_task(rt, id);
    in.tasks.clear();
    {
        // Clean-ups run with the instance as current but with observer 0, and the latest
        // registered runs first.
        Enter scope(Current{&rt, &in, 0, 0, false});
        for (auto it = in.drops.rbegin(); it != in.drops.rend(); ++it) guarded("a clean-up", *it);
    }
    for (const auto& e : in.effects) {
        observers().erase(e->observer);
        // Also taken out of the queue; an effect that flush has already taken out is caught by the
        // lookup in run_effect.
        rt.pending_effects.erase(e->observer);
    }
    for (uint64_t id : in.memos) observers().erase(id);
    observers().erase(in.observer);
    in.dirty = false;
    // The instance is shared and can outlive its mount, so the pointer must not be left dangling.
    in.mount = nullptr;
}

// Remove takes everything below a node along, so only the topmost page nodes get one, and an
// element passes false to its children. Fragments and components have no page node and pass detach
// on. The caller frees the mount.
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
            // Comes after the children, so their clean-ups run while the parent instance is still
            // intact.
            drop_instance(rt, *m.instance);
            break;
    }
}

}  // namespace

void render_instance(Runtime& rt, Instance& in) {
    Node out;
    {
        Observer& o = observers().at(in.observer);
        // Drops the subscriptions of the last render, so a signal that is no longer read can't
        // cause another one.
        ++o.epoch;
        Enter scope(Current{&rt, &in, in.observer, o.epoch, true});
        in.next_slot = 0;
        // Cleared before the render, so a write during it can queue the instance again.
        in.dirty = false;
        const Component& c = in.mount->body->component;
        // A render that throws shows nothing until its next render.
        bool whole = guarded("a component's render", [&] { out = c.render(c.type, c.props.get()); });
        // cut_short still describes the previous render here. A render that threw may have made
        // only some of its slots, so the count is not compared after one.
        if (whole && !in.cut_short && in.renders > 0 && in.next_slot != in.slots.size())
            misuse("a component called fewer hooks than at its first render");
        in.cut_short = !whole;
        ++in.renders;
    }
    // The scope has closed by now, so reads made while reconciling don't subscribe this component.
    std::vector<Node> one{std::move(out)};
    reconcile(rt, *in.mount, one, in.mount->dom_parent, &in, in.mount->svg);
}

void mount_root(Runtime& rt, Node node) {
    auto body = std::make_shared<Body>();
    body->element.tag = "body";
    rt.root.kind = Node::Kind::Element;
    rt.root.body = body;
    // The root container is already on the page as node 0: it is registered without a Create
    // patch, and sync inserts into it as into other elements.
    rt.root.id = 0;
    rt.nodes.emplace(0, &rt.root);
    std::vector<Node> one{std::move(node)};
    reconcile(rt, rt.root, one, &rt.root, rt.root_instance.get(), false);
    sync(rt, rt.root);
}

void unmount_all(Runtime& rt) {
    // Done for the clean-ups and the tables. The Remove patches it emits are discarded below with
    // all others still waiting, so the host is told nothing.
    for (auto& c : rt.root.children) unmount(rt, *c, true);
    rt.root.children.clear();
    rt.patches.clear();
}

}  // namespace ui::detail
