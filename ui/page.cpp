/*
 * Keeps a document as a map from id to PageNode, with node 0 as the body, and lets a test drive a
 * runtime against it. The runtime's patches arrive through the host callbacks and change the map
 * in apply; queries walk the same map from a starting node and hand out PageElements, which are
 * just a page and an id. A gesture resolves its target, updates live control state where it has
 * any, dispatches an Event and settles, so the page has caught up when the call returns. Time
 * moves only in advance, which steps a stored clock from one deadline to the next.
 */
#include "ui/page.h"

#include "ui/selector.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <unordered_set>

namespace ui {

namespace {

const std::string* attr_of(const PageNode& n, std::string_view name) {
    for (const Attr& a : n.attrs)
        if (a.name == name) return &a.value;
    return nullptr;
}

void text_of(const Page& page, NodeId id, std::string& out) {
    // An empty tag is what marks a text node, here and in html_of. An id that isn't in the map
    // adds nothing.
    const PageNode* n = page.node(id);
    if (!n) return;
    if (n->tag.empty()) {
        out += n->text;
        return;
    }
    for (NodeId c : n->children) text_of(page, c, out);
}

void escape(std::string& out, std::string_view text, bool in_attr) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                // A double quote would end an attribute's value but is harmless in text, so a"b
                // becomes a&quot;b in an attribute and stays a"b in a text node.
                if (in_attr) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default: out += c;
        }
    }
}

void html_of(const Page& page, NodeId id, std::string& out) {
    const PageNode* n = page.node(id);
    if (!n) return;
    if (n->tag.empty()) return escape(out, n->text, false);
    out += '<';
    out += n->tag;
    // Only attributes are written. Live state, such as a value set by input(), doesn't show in the
    // markup unless a patch sets the attribute too.
    for (const Attr& a : n->attrs) {
        out += ' ';
        out += a.name;
        out += "=\"";
        escape(out, a.value, true);
        out += '"';
    }
    out += '>';
    for (NodeId c : n->children) html_of(page, c, out);
    out += "</";
    out += n->tag;
    out += '>';
}

std::string_view trim(std::string_view s) {
    // Space, tab and newline are the only characters trimmed, and text made of nothing else
    // becomes empty.
    size_t a = s.find_first_not_of(" \t\n");
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t\n");
    return s.substr(a, b - a + 1);
}

// Elements under `from` (not `from` itself) that match, in document order.
void search(const Page& page, NodeId from, const selector::Selector& s, bool first, std::vector<PageElement>& out) {
    const PageNode* n = page.node(from);
    if (!n) return;
    // The matcher may look up any node of the page through this, not just those under `from`.
    auto lookup = [&page](NodeId id) { return page.node(id); };
    for (NodeId c : n->children) {
        // Once `first` has its hit, the loops at every depth stop before their next child. An
        // element is added before its descendants are searched, which gives document order.
        if (first && !out.empty()) return;
        if (selector::matches(s, c, lookup)) out.push_back({&page, c});
        search(page, c, s, first, out);
    }
}

std::vector<PageElement> query(const Page& page, NodeId from, std::string_view text, bool first) {
    std::vector<PageElement> out;
    auto s = selector::parse(text);
    // A selector that can't be parsed is printed and then treated as finding nothing; it doesn't
    // go through Page::problem, so on_problem isn't told.
    if (!s) {
        std::fprintf(stderr, "ui::Page: %s\n", s.error().text.c_str());
        return out;
    }
    // search starts at the children of `from` and so can't return node 0. A bare "body" asked of
    // the whole page is answered here instead, which is also what the default argument of text()
    // and html() relies on.
    if (from == 0 && s->size() == 1 && s->front().tag == "body" && s->front().classes.empty() &&
        s->front().attrs.empty() && s->front().id.empty()) {
        out.push_back({&page, 0});
        return out;
    }
    search(page, from, *s, first, out);
    if (first && out.size() > 1) out.resize(1);
    return out;
}

}  // namespace

std::string PageElement::tag() const { return page ? page->node(id)->tag : ""; }

std::string PageElement::text() const {
    // The text is read from the page at the time of the call. An element found earlier shows later
    // changes, and gives an empty text once it has left the page.
    std::string out;
    if (page) text_of(*page, id, out);
    return out;
}

std::optional<std::string> PageElement::attr(std::string_view name) const {
    if (!page) return std::nullopt;
    if (const std::string* v = attr_of(*page->node(id), name)) return *v;
    return std::nullopt;
}

bool PageElement::has_class(std::string_view name) const {
    return page && selector::matches(*selector::parse("." + std::string(name)), id,
                                     [this](NodeId n) { return page->node(n); });
}

bool PageElement::disabled() const { return attr("disabled").has_value(); }

std::string PageElement::value() const {
    if (!page) return "";
    const PageNode* n = page->node(id);
    // A select's answer comes from its options: the first selected one gives its value attribute
    // or, lacking that, its text. An option reading Blue with no value attribute answers "Blue";
    // with no option selected the answer is empty.
    if (n->tag == "select") {
        for (const PageElement& o : all("option"))
            if (o.selected()) return o.attr("value").value_or(o.text());
        return "";
    }
    return n->value;
}

bool PageElement::checked() const { return page && page->node(id)->checked; }
bool PageElement::selected() const { return page && page->node(id)->selected; }

bool PageElement::prevents(std::string_view event) const {
    if (!page) return false;
    // Starts at the element itself and climbs to the body, which has no parent. One node that
    // listens with the flag set is enough, even if a nearer one listens without it.
    for (const PageNode* n = page->node(id); n; n = n->parent ? page->node(*n->parent) : nullptr) {
        auto it = n->listening.find(std::string(event));
        if (it != n->listening.end() && it->second) return true;
    }
    return false;
}

std::string PageElement::html() const {
    std::string out;
    if (page) html_of(*page, id, out);
    return out;
}

PageElement PageElement::find(std::string_view selector) const {
    if (!page) return {};
    auto found = query(*page, id, selector, true);
    return found.empty() ? PageElement{} : found.front();
}

std::vector<PageElement> PageElement::all(std::string_view selector) const {
    return page ? query(*page, id, selector, false) : std::vector<PageElement>{};
}

// The clock starts one hour after a default Instant, so it is already later than any time left at
// its default.
Page::Page(Node root) : now_(Instant{} + std::chrono::hours(1)) {
    // The body has to exist before the runtime starts: apply_one rejects an insert whose parent
    // isn't in the map.
    nodes_[0].tag = "body";
    Host host;
    // The callbacks hold this page's address, so the page must stay where it is; its copy
    // operations are deleted. A problem met while the constructor runs ends the program, since
    // on_problem can't have been set yet.
    host.apply = [this](const std::vector<Patch>& patches) { apply(patches); };
    host.evaluate = [this](uint64_t id, const std::string& script, bool messages) {
        scripts_.push_back({id, script, messages});
    };
    host.now = [this] { return now_; };
    host.copy_text = [this](const std::string& text) {
        if (clipboard_fails_) return false;
        clipboard_ = text;
        return true;
    };
    rt_ = start(std::move(host), std::move(root));
    settle();
}

// Gives up the page's hold on the runtime while the members its callbacks use are still alive.
Page::~Page() { rt_.reset(); }

void Page::problem(const std::string& text) const {
    // With on_problem set this returns, so callers must still leave the page consistent and stop
    // the step that failed.
    if (on_problem) return on_problem(text);
    std::fprintf(stderr, "ui::Page: %s\n", text.c_str());
    std::abort();
}

const PageNode* Page::node(NodeId id) const {
    // The pointer stays good while other nodes are added, even if the map rehashes, but not once
    // this node is dropped.
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

PageElement Page::find(std::string_view selector) const {
    auto found = query(*this, 0, selector, true);
    return found.empty() ? PageElement{} : found.front();
}

std::vector<PageElement> Page::all(std::string_view selector) const { return query(*this, 0, selector, false); }

PageElement Page::find_text(std::string_view selector, std::string_view text) const {
    // The element's text includes that of its descendants, so with one div nested in another
    // around "OK", asking for div and "OK" returns the outer one. The wanted text isn't trimmed:
    // given with spaces at its ends, it matches nothing.
    for (const PageElement& e : all(selector))
        if (trim(e.text()) == text) return e;
    return {};
}

std::string Page::text(std::string_view selector) const { return find(selector).text(); }
std::string Page::html(std::string_view selector) const { return find(selector).html(); }

PageElement Page::focused() const {
    // 0 stands for no focus, so the body is never reported as the focused element.
    if (focused_ == 0 || !nodes_.contains(focused_)) return {};
    return {this, focused_};
}

std::optional<NodeId> Page::resolve(const Target& t, const char* gesture) {
    PageElement e = t.by_element ? t.element : find(t.selector);
    // An element found earlier may have been removed by a later render, so its id is checked again
    // before it is used. The three reasons tell a selector without a match, an empty element and a
    // stale one apart.
    if (!e || !nodes_.contains(e.id)) {
        std::string why = !t.by_element ? "no element matches \"" + t.selector + "\""
                          : !e      ? std::string("the element was never found")
                                    : std::string("the element has left the page");
        problem(std::string("nothing to ") + gesture + ": " + why);
        return std::nullopt;
    }
    return e.id;
}

void Page::send_event(NodeId target, Event e) {
    e.target = target;
    dispatch(std::move(e));
}

void Page::dispatch(Event event) {
    ui::dispatch(*rt_, std::move(event));
    // Handlers may change state and start work; settling here lets a test look at the result right
    // after the gesture.
    settle();
}

namespace {
// A browser sends no clicks to a disabled control or to what is inside a disabled button.
bool inert(const Page& page, NodeId id) {
    // The attribute's presence decides, on the element or on anything above it. Its value and the
    // tag don't matter, so disabled="false" counts as well.
    for (const PageNode* n = page.node(id); n; n = n->parent ? page.node(*n->parent) : nullptr)
        if (attr_of(*n, "disabled")) return true;
    return false;
}
Event mouse(const char* type, double x, double y) {
    Event e;
    e.type = type;
    e.client_x = x;
    e.client_y = y;
    return e;
}
}  // namespace

void Page::click(const Target& t) {
    // A click on something disabled is dropped without a problem report, while a missing target is
    // reported. A click doesn't move the focus.
    if (auto id = resolve(t, "click"); id && !inert(*this, *id)) send_event(*id, mouse("click", 0, 0));
}

void Page::dblclick(const Target& t) {
    if (auto id = resolve(t, "double-click"); id && !inert(*this, *id)) send_event(*id, mouse("dblclick", 0, 0));
}

void Page::mouse_down(const Target& t, double x, double y) {
    // Presses, moves and releases skip the inert check, so a disabled element receives them.
    if (auto id = resolve(t, "press the mouse on")) send_event(*id, mouse("mousedown", x, y));
}

void Page::mouse_move(const Target& t, double x, double y) {
    if (auto id = resolve(t, "move the mouse over")) send_event(*id, mouse("mousemove", x, y));
}

void Page::mouse_up(const Target& t, double x, double y) {
    if (auto id = resolve(t, "release the mouse on")) send_event(*id, mouse("mouseup", x, y));
}

namespace {
Event pointer(const char* type, const Page::Pointer& p) {
    Event e = mouse(type, p.x, p.y);
    e.offset_x = p.offset_x;
    e.offset_y = p.offset_y;
    e.offset_width = p.width;
    e.offset_height = p.height;
    e.button = p.button;
    return e;
}
}  // namespace

void Page::click(const Target& t, Pointer p) {
    if (auto id = resolve(t, "click"); id && !inert(*this, *id)) send_event(*id, pointer("click", p));
}

void Page::mouse_down(const Target& t, Pointer p) {
    if (auto id = resolve(t, "press the mouse on")) send_event(*id, pointer("mousedown", p));
}

void Page::mouse_up(const Target& t, Pointer p) {
    if (auto id = resolve(t, "release the mouse on")) send_event(*id, pointer("mouseup", p));
}

void Page::mouse_enter(const Target& t) {
    if (auto id = resolve(t, "move the mouse onto")) send_event(*id, mouse("mouseenter", 0, 0));
}

void Page::mouse_leave(const Target& t) {
    if (auto id = resolve(t, "move the mouse off")) send_event(*id, mouse("mouseleave", 0, 0));
}

bool Page::context_menu(const Target& t) {
    auto id = resolve(t, "open the context menu on");
    if (!id) return false;
    // Read before the event is sent: its handlers may lead to a render that changes the listeners
    // or removes the element, and the answer belongs to the page as the person found it.
    const bool prevented = PageElement{this, *id}.prevents("contextmenu");
    send_event(*id, pointer("contextmenu", {.button = 2}));
    return prevented;
}

bool Page::drag_over(const Target& t) {
    auto id = resolve(t, "drag files over");
    if (!id) return false;
    // Taken before sending, for the same reason as in context_menu.
    const bool prevented = PageElement{this, *id}.prevents("dragover");
    send_event(*id, mouse("dragover", 0, 0));
    return prevented;
}

void Page::drag_leave(const Target& t) {
    if (auto id = resolve(t, "drag files away from")) send_event(*id, mouse("dragleave", 0, 0));
}

void Page::drop(const Target& t, std::vector<std::string> paths) {
    auto id = resolve(t, "drop files on");
    if (!id) return;
    Event e = mouse("drop", 0, 0);
    e.files = std::move(paths);
    send_event(*id, std::move(e));
}

void Page::set_value(const Target& t, std::string value, const char* type, const char* gesture) {
    auto id = resolve(t, gesture);
    if (!id || inert(*this, *id)) return;
    // The live value changes before the event goes out, so a handler or query sees what was typed.
    // The value attribute is left alone; a later patch that sets it overwrites this value.
    nodes_[*id].value = value;
    Event e;
    e.type = type;
    e.value = std::move(value);
    send_event(*id, std::move(e));
}

// Sends the one event and no change event; a test of typing that is then committed calls change as
// well.
void Page::input(const Target& t, std::string value) { set_value(t, std::move(value), "input", "type into"); }
void Page::change(const Target& t, std::string value) { set_value(t, std::move(value), "change", "change"); }

void Page::check(const Target& t, bool on) {
    auto id = resolve(t, "tick");
    if (!id || inert(*this, *id)) return;
    nodes_[*id].checked = on;
    for (const char* type : {"input", "change"}) {
        Event e;
        e.type = type;
        e.checked = on;
        e.value = on ? "on" : "";
        // Settling after the input event may have removed the checkbox. The change event is then
        // skipped rather than sent to a node that is gone.
        if (nodes_.contains(*id)) send_event(*id, std::move(e));
    }
}

void Page::choose(const Target& select, std::string value) {
    auto id = resolve(select, "choose in");
    if (!id || inert(*this, *id)) return;
    PageElement list{this, *id};
    bool found = false;
    for (const PageElement& o : list.all("option")) {
        // Every option is visited so that the former choice is cleared, and `found` lets only the
        // first match be picked. Choosing b among a, b, b selects the second option alone.
        bool pick = !found && o.attr("value").value_or(o.text()) == value;
        found = found || pick;
        nodes_[o.id].selected = pick;
    }
    if (!found) return problem("nothing to choose: no option has the value \"" + value + "\"");
    for (const char* type : {"input", "change"}) {
        Event e;
        e.type = type;
        // Copied rather than moved, because the change event needs the same value after the input
        // event.
        e.value = value;
        if (nodes_.contains(*id)) send_event(*id, std::move(e));
    }
}

void Page::choose_files(const Target& t, std::vector<std::string> paths) {
    auto id = resolve(t, "choose files for");
    if (!id || inert(*this, *id)) return;
    Event e;
    e.type = "change";
    // The paths travel in `files` alone; the event's value stays empty.
    e.files = std::move(paths);
    send_event(*id, std::move(e));
}

void Page::key_down(std::string key, bool repeat) {
    Event e;
    e.type = "keydown";
    e.key = std::move(key);
    e.repeat = repeat;
    // Without a focused element the key goes to node 0, the body.
    send_event(focused().exists() ? focused_ : 0, std::move(e));
}

void Page::press(std::string key) { key_down(std::move(key), false); }

void Page::press(const Target& t, std::string key) {
    if (auto id = resolve(t, "press a key on")) {
        // Sets the focus directly, with no focus event, and it stays on the element after the key
        // press.
        focused_ = *id;
        key_down(std::move(key), false);
    }
}

void Page::hold(const Target& t, std::string key) {
    if (auto id = resolve(t, "hold a key on")) {
        focused_ = *id;
        key_down(std::move(key), true);
    }
}

void Page::focus(const Target& t) {
    if (auto id = resolve(t, "focus")) focused_ = *id;
}

void Page::fire(const Target& t, std::string type) {
    if (auto id = resolve(t, "send an event to")) {
        Event e;
        e.type = std::move(type);
        send_event(*id, std::move(e));
    }
}

void Page::settle() {
    for (;;) {
        run_ready(*rt_);
        // Work that is ready has just been run, so with none pending the page is idle.
        if (pending_work(*rt_) == 0) return;
        // The limit is measured on the real clock, since now_ stands still here. When pending work
        // reaches zero the outer loop runs once more for whatever the last job left ready, and any
        // new wait starts its own 60 seconds.
        auto waited = std::chrono::steady_clock::now();
        while (pending_work(*rt_) > 0) {
            wait_for_post(*rt_, std::chrono::milliseconds(50));
            run_ready(*rt_);
            // Only a job that hangs comes near this: a loaded machine took 10 s for a 64 MiB file.
            if (std::chrono::steady_clock::now() - waited > std::chrono::seconds(60))
                return problem("a blocking job has not finished after 60 seconds");
        }
    }
}

void Page::advance(std::chrono::nanoseconds d) {
    Instant until = now_ + d;
    // Outstanding work may still set timers, so it has to finish before the first deadline is
    // asked for.
    settle();
    while (auto next = next_deadline(*rt_)) {
        // A deadline exactly at the end still fires. Advancing 300 ms with timers at 100 and 250,
        // where the first sets another 100 ms ahead, stops at 100, 200 and 250 and then ends at
        // 300.
        if (*next > until) break;
        // A deadline already past must not turn the clock back.
        now_ = std::max(now_, *next);
        settle();
    }
    now_ = until;
    settle();
}

std::optional<Page::Script> Page::script(std::string_view part) const {
    // Searches from the newest script back and returns a copy, so later scripts don't disturb the
    // result.
    for (auto it = scripts_.rbegin(); it != scripts_.rend(); ++it)
        if (it->text.find(part) != std::string::npos) return *it;
    return std::nullopt;
}

void Page::send(uint64_t eval, std::string json) {
    deliver(*rt_, eval, std::move(json));
    settle();
}

void Page::fail(uint64_t eval, std::string error) {
    eval_failed(*rt_, eval, std::move(error));
    settle();
}

void Page::close(uint64_t eval) {
    eval_closed(*rt_, eval);
    settle();
}

SchemeResponse Page::request(std::string path, Headers headers) {
    // A promise can't be copied; sharing it makes the callback copyable and keeps the promise
    // alive for an answer that comes after the wait has given up.
    auto answer_to = std::make_shared<std::promise<SchemeResponse>>();
    auto got = answer_to->get_future();
    answer(*routes(*rt_), SchemeRequest{"GET", std::move(path), std::move(headers)},
           Responder([answer_to](SchemeResponse r) { answer_to->set_value(std::move(r)); }));
    // This waits in real time and runs no page tasks meanwhile, so the answer has to come without
    // settle's help.
    if (got.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        problem("a scheme request got no answer within 5 seconds");
        // Reached only when on_problem is set and returns.
        return {504, {}, ""};
    }
    return got.get();
}

std::vector<Patch> Page::take_patches() { return std::exchange(applied_, {}); }

void Page::apply(const std::vector<Patch>& patches) {
    // The log takes the whole batch before any of it is applied, so take_patches also returns
    // patches that turn out not to fit.
    applied_.insert(applied_.end(), patches.begin(), patches.end());
    // A run of removals leaves each parent's child list in one pass: a list narrowed from
    // thousands of rows would otherwise be scanned once per row.
    std::unordered_map<NodeId, std::unordered_set<NodeId>> leaving;
    auto leave = [&] {
        // Parents are looked up afresh because one may have been dropped later in the same run of
        // removals.
        if (leaving.empty()) return;
        for (auto& [parent, ids] : leaving)
            if (auto it = nodes_.find(parent); it != nodes_.end())
                std::erase_if(it->second.children, [&](NodeId c) { return ids.contains(c); });
        leaving.clear();
    };
    for (const Patch& p : patches) {
        if (p.op != Patch::Op::Remove) {
            // Other patches may read child lists, so pending removals have to be carried out
            // first. With children 5, 6, 8, removing 5 and 6 and then inserting 7 before 8 works
            // on the list 8 and leaves 7, 8.
            leave();
            apply_one(p);
            continue;
        }
        auto it = nodes_.find(p.id);
        if (it == nodes_.end()) {
            problem("patch on node " + std::to_string(p.id) + ": no such node");
            continue;
        }
        if (!it->second.parent) {
            problem("patch on node " + std::to_string(p.id) + ": removed while detached");
            continue;
        }
        // The parent must be noted before drop, which erases the node holding it. The parent's
        // list keeps the dead id until leave runs.
        leaving[*it->second.parent].insert(p.id);
        drop(p.id);
    }
    leave();
}

void Page::drop(NodeId id) {
    auto it = nodes_.find(id);
    // Not an error: if 5 is removed from 3 and 3 is removed next, 3 still lists 5 when its
    // children are dropped.
    if (it == nodes_.end()) return;
    // Erasing a child leaves other entries of the unordered_map in place, so the list being walked
    // stays valid. The children go first, since erasing the node destroys that list.
    for (NodeId c : it->second.children) drop(c);
    // Forgotten here so that later key presses go to the body instead of a missing node.
    if (focused_ == id) focused_ = 0;
    nodes_.erase(id);
}

void Page::apply_one(const Patch& p) {
    auto bad = [&](const char* what) { problem("patch on node " + std::to_string(p.id) + ": " + what); };
    auto it = nodes_.find(p.id);
    // Creation is handled apart because it needs the id to be absent, while the other operations
    // need it present. A new node has no parent until an Insert places it.
    switch (p.op) {
        case Patch::Op::Create:
        case Patch::Op::CreateText: {
            if (it != nodes_.end()) return bad("created twice");
            PageNode& n = nodes_[p.id];
            if (p.op == Patch::Op::Create) {
                n.tag = p.name;
                n.svg = p.flag;
            } else {
                n.text = p.value;
            }
            return;
        }
        default: break;
    }
    if (it == nodes_.end()) return bad("no such node");
    PageNode& n = it->second;
    switch (p.op) {
        case Patch::Op::SetAttribute: {
            if (n.tag.empty()) return bad("a text node has no attributes");
            auto a = std::find_if(n.attrs.begin(), n.attrs.end(), [&](const Attr& x) { return x.name == p.name; });
            if (a == n.attrs.end())
                n.attrs.push_back({p.name, p.value});
            else
                a->value = p.value;
            // Setting these attributes changes the live state too, overriding what a gesture left
            // there. For checked and selected, presence is enough, whatever the value says.
            if (p.name == "value") n.value = p.value;
            if (p.name == "checked") n.checked = true;
            if (p.name == "selected") n.selected = true;
            return;
        }
        case Patch::Op::RemoveAttribute:
            std::erase_if(n.attrs, [&](const Attr& x) { return x.name == p.name; });
            // Removing checked or selected clears the live state, but removing value keeps the
            // live value.
            if (p.name == "checked") n.checked = false;
            if (p.name == "selected") n.selected = false;
            return;
        case Patch::Op::SetText:
            if (!n.tag.empty()) return bad("set_text on an element");
            n.text = p.value;
            return;
        case Patch::Op::Insert:
        case Patch::Op::Move: {
            auto parent = nodes_.find(p.parent);
            if (parent == nodes_.end() || parent->second.tag.empty()) return bad("no parent element to go into");
            auto& siblings = parent->second.children;
            if (p.op == Patch::Op::Insert) {
                if (n.parent) return bad("inserted while attached");
            } else {
                // A detached node has no parent and so fails this test too: Move only reorders
                // within one parent.
                if (n.parent != p.parent) return bad("moved within a parent it is not in");
                // Taken out before the new place is looked up, since erasing would invalidate that
                // position. Moving 3 before 1 in 1, 2, 3 goes through 1, 2 to 3, 1, 2.
                std::erase(siblings, p.id);
            }
            // Without a `before`, the node goes last.
            auto at = siblings.end();
            if (p.before) {
                at = std::find(siblings.begin(), siblings.end(), p.before);
                if (at == siblings.end()) return bad("placed before a node that is not a sibling");
            }
            siblings.insert(at, p.id);
            n.parent = p.parent;
            return;
        }
        // Listening again for the same event replaces its flag.
        case Patch::Op::Listen: n.listening[p.name] = p.flag; return;
        case Patch::Op::Unlisten: n.listening.erase(p.name); return;
        case Patch::Op::Focus: focused_ = p.id; return;
        default: return;
    }
}

}  // namespace ui
