/*
 * Stores what hooks create on the rendering component's Instance and links signals to the effects
 * and memos that read them. Source::track records the running observer and its epoch as a reader;
 * Source::notify passes those readers to invalidate. A dirty memo is computed again in
 * ensure_fresh, and notifies its own readers only if its result changed.
 */
#include "ui/hooks.h"

#include "ui/detail.h"

#include <string>

namespace ui::detail {

static Instance& rendering(const char* hook) {
    Current& c = current();
    if (!c.rendering || !c.instance) misuse((std::string(hook) + " was called outside a component's render").c_str());
    return *c.instance;
}

void* next_slot(const std::type_info& type, const std::function<std::shared_ptr<void>()>& make) {
    Instance& in = rendering("a hook");
    if (in.next_slot < in.slots.size()) {
        Slot& s = in.slots[in.next_slot++];
        if (*s.type != type) misuse("a component called its hooks in another order than at its first render");
        return s.value.get();
    }
    // Slots may still be added after the first render while cut_short is set, since a render that
    // stopped early may not have reached every hook.
    if (in.renders > 0 && !in.cut_short) misuse("a component called more hooks than at its first render");
    // Made before the slot is added, so a throw from make leaves no empty slot behind.
    auto value = make();
    in.slots.push_back({&type, std::move(value)});
    in.next_slot = in.slots.size();
    return in.slots.back().value.get();
}

bool first_render() { return rendering("a hook").renders == 0; }

void add_effect(std::function<void()> run) {
    Instance& in = rendering("use_effect");
    auto e = std::make_unique<Effect>();
    e->run = std::move(run);
    // The observer keeps the effect's raw address, which stays the same when the unique_ptr moves
    // into effects below.
    e->observer = add_observer({ObserverKind::Effect, in.rt, 0, &in, e.get(), nullptr});
    in.rt->pending_effects.insert(e->observer);
    in.effects.push_back(std::move(e));
}

void add_drop(std::function<void()> run) { rendering("use_drop").drops.push_back(std::move(run)); }

void provide(const std::type_info& type, std::shared_ptr<void> value) {
    rendering("provide_context").provided.emplace_back(&type, std::move(value));
}

const void* find_context(const std::type_info& type) {
    // Starts at the component itself, so its own value is found before an ancestor's.
    for (Instance* in = &rendering("use_context"); in; in = in->parent)
        for (auto& [t, v] : in->provided)
            if (*t == type) return v.get();
    return nullptr;
}

void missing_context(const std::type_info& type) {
    misuse((std::string("use_context found no ancestor providing ") + type.name()).c_str());
}

std::shared_ptr<SchemeRoutes> current_routes() {
    Current& c = current();
    if (!c.rt) misuse("use_route was called outside the UI thread's runtime");
    return c.rt->routes;
}

uint64_t register_memo(MemoCore& core) {
    Instance& in = rendering("use_memo");
    core.observer = add_observer({ObserverKind::Memo, in.rt, 0, &in, nullptr, &core});
    in.memos.push_back(core.observer);
    return core.observer;
}

void refresh_memo(MemoCore& core) {
    auto it = observers().find(core.observer);
    bool changed;
    if (it != observers().end()) {
        Observer& o = it->second;
        // Each run gets a new epoch, which track stores, so reads of this run can be told from
        // those of earlier ones.
        ++o.epoch;
        Enter scope(Current{o.rt, current().instance, core.observer, o.epoch, false});
        changed = false;
        guarded("a memo", [&] { changed = core.refresh(); });
    } else {  // the owner is gone: compute without subscribing
        Enter scope(Current{current().rt, current().instance, 0, 0, false});
        changed = false;
        guarded("a memo", [&] { changed = core.refresh(); });
    }
    core.dirty = false;
    if (changed) core.out.notify();
}

void MemoCore::ensure_fresh() {
    if (dirty) refresh_memo(*this);
}

void Source::track() {
    Current& c = current();
    if (!c.observer) return;
    readers[c.observer] = c.epoch;
    thread = std::this_thread::get_id();
}

void Source::notify() {
    if (readers.empty()) return;
    if (thread != std::this_thread::get_id())
        misuse("a signal was written from another thread than the UI thread; post the write with ui::Poster");
    // Emptied before the loop, so an observer that reads again during invalidate subscribes anew
    // without changing the map being walked.
    auto was = std::move(readers);
    readers.clear();
    for (auto [id, epoch] : was) invalidate(id, epoch);
}

}  // namespace ui::detail
