// A render pass: memos, dirty components, the patch list to the page, mounted handlers and
// effects; and the events that start one.
#include "ui/detail.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ui::detail {

namespace {

// Sets the live state of a control back to what the last render said, after the person
// changed it: a slider, checkbox or list shows the state, not the gesture.
void collect_options(const Mount& m, std::vector<const Mount*>& out) {
    // An option is taken without a look inside it, and every other mount that isn't text is
    // searched, so options in an optgroup, a fragment or a component are found too, in page order.
    for (const auto& c : m.children) {
        if (c->kind == Node::Kind::Element && std::strcmp(c->body->element.tag, "option") == 0)
            out.push_back(c.get());
        else if (c->kind != Node::Kind::Text)
            collect_options(*c, out);
    }
}

// The mount must be an element. The result points into its body, so it is good only while that
// body is held.
const Attr* find_attr(const Mount& m, std::string_view name) {
    for (const Attr& a : m.body->element.attrs)
        if (a.name == name) return &a;
    return nullptr;
}

// Emits what was last rendered without comparing, because update_attrs compares one render with
// the next and can't see a gesture. If "0.5" was rendered, the slider was dragged to 0.7 and the
// state stayed at 0.5, the diff is empty and only this patch moves the slider back.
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
    // A control rendered without a value keeps what the person typed or chose.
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
    // Holds the listeners for the whole loop, even if a handler leads the mount to drop its body.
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
    // Subscriptions made by the previous run carry the old epoch, so invalidate ignores them and
    // only what this run reads can wake the effect again.
    ++o.epoch;
    Effect* effect = o.effect;
    Enter scope(Current{&rt, o.instance, id, o.epoch, false});
    guarded("an effect", effect->run);
}

}  // namespace

// One table per thread, shared by the runtimes on it. An id must be looked up on the thread that
// added it.
std::unordered_map<uint64_t, Observer>& observers() {
    static thread_local std::unordered_map<uint64_t, Observer> all;
    return all;
}

uint64_t add_observer(Observer o) {
    // Ids start at 1 and are not reused, so 0 can stand for no observer and an id kept after its
    // observer was erased finds nothing.
    static thread_local uint64_t next = 1;
    observers().emplace(next, o);
    return next++;
}

// Only queues work; flush does it. A subscription made at epoch 3 is ignored once the observer has
// run again and stands at 4.
void invalidate(uint64_t id, uint64_t epoch) {
    auto it = observers().find(id);
    if (it == observers().end() || it->second.epoch != epoch) return;
    Observer& o = it->second;
    Runtime& rt = *o.rt;
    // A write from another window's handler: wake this one so it renders too.
    if (current().rt != &rt) rt.inbox->post([] {});
    // The dirty flags keep a render or memo from being queued twice while it waits; for effects
    // the set does that.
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

// Each round goes from memos to renders, patches, mounted handlers and effects, so each step sees
// the results of those before it. A call made from inside a round returns at once, and the outer
// loop picks up whatever was queued.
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
            // Taken out first, since refreshing a memo may queue others. The outer loop repeats
            // until none is left, so renders start with settled memos.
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
                // Looked up again for each id: a render earlier in this loop may have dropped the
                // instance or already rendered it.
                auto it = observers().find(id);
                if (it == observers().end() || !it->second.instance->dirty) continue;
                Instance& in = *it->second.instance;
                render_instance(rt, in);
                // A component has no page node of its own, so the element around it puts the new
                // nodes in place.
                sync(rt, *in.mount->dom_parent);
            }
        }
        // Comes after the renders, so it reads the newest attributes and its patches follow those
        // of the diff.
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
        // Handlers and effects wait until the patches are applied, so they find their nodes on the
        // page.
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
    static const char* const no_bubbling[] = {"mounted", "error", "loadedmetadata", "focus", "blur",
                                                  "mouseenter", "mouseleave"};
    bool bubbles = std::none_of(std::begin(no_bubbling), std::end(no_bubbling),
                                [&](const char* t) { return event.type == t; });
    // Noted even if no handler listens, since the control has changed on the page either way.
    if (event.type == "input" || event.type == "change") rt.reassert.insert(event.target);
    for (Mount* m = it->second; m && m != &rt.root; m = m->dom_parent) {
        if (m->kind != Node::Kind::Element) continue;
        auto body = m->body;  // handlers stay alive while they run
        for (const Listener& l : body->element.listeners) {
            if (l.event != event.type || !l.run) continue;
            ScopeGuard scope(l.scope);
            guarded("an event handler", [&] { l.run(event); });
        }
        // Checked after the whole listener list, so stopping an event spares the elements above
        // but not the other listeners of this one.
        if (event.stopped || !bubbles) break;
    }
}

}  // namespace ui::detail
