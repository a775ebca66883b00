#pragma once
// An in-memory page for tests: it applies the runtime's patches to a small document, answers
// queries, plays a person's gestures as events, runs tasks until idle and moves a fake clock.
// A screen test reads like a person using the screen:
//
//     ui::Page page(ui::component(DeleteDialog, {folder, on_close, on_confirm}));
//     EXPECT_EQ(page.text("p.delete-name"), "2024-05-01 10.00.00");
//     page.press("Escape");
//     page.advance(300ms);
#include "ui/node.h"
#include "ui/patch.h"
#include "ui/runtime.h"
#include "ui/scheme.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ui {

class Page;

// One element of the page, or nothing when a query found none.
struct PageElement {
    const Page* page = nullptr;
    NodeId id = 0;

    bool exists() const { return page != nullptr; }
    explicit operator bool() const { return exists(); }
    std::string tag() const;
    std::string text() const;  // all text inside, in document order
    std::optional<std::string> attr(std::string_view name) const;
    bool has_class(std::string_view name) const;
    bool disabled() const;
    // Live state of controls: what the person sees now.
    std::string value() const;  // a select answers its selected option's value
    bool checked() const;
    bool selected() const;
    // Whether the page suppresses the browser's own action for that event here or above.
    bool prevents(std::string_view event) const;
    std::string html() const;  // as markup, escaped
    PageElement find(std::string_view selector) const;
    std::vector<PageElement> all(std::string_view selector) const;
};

// What a gesture is aimed at: a CSS selector (tag, #id, .class, [attr], [attr=value],
// descendant and child combinators) or an element found before.
struct Target {
    Target(const char* selector) : selector(selector) {}
    Target(std::string selector) : selector(std::move(selector)) {}
    Target(std::string_view selector) : selector(selector) {}
    Target(const PageElement& e) : element(e), by_element(true) {}
    std::string selector;
    PageElement element;
    bool by_element = false;
};

struct PageNode {
    std::string tag;   // empty for a text node
    std::string text;  // a text node's text
    bool svg = false;
    std::vector<Attr> attrs;
    std::optional<NodeId> parent;
    std::vector<NodeId> children;
    std::map<std::string, bool> listening;  // event -> the page suppresses the default action
    std::string value;                      // live state of controls
    bool checked = false;
    bool selected = false;
};

class Page {
public:
    // Mounts `root` on an empty page whose clock stands still until advanced.
    explicit Page(Node root);
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // Queries, in document order.
    PageElement find(std::string_view selector) const;
    std::vector<PageElement> all(std::string_view selector) const;
    size_t count(std::string_view selector) const { return all(selector).size(); }
    bool exists(std::string_view selector) const { return find(selector).exists(); }
    // The first element matching `selector` whose text, trimmed, is exactly `text`.
    PageElement find_text(std::string_view selector, std::string_view text) const;
    std::string text(std::string_view selector = "body") const;
    std::string html(std::string_view selector = "body") const;
    PageElement focused() const;

    // A person's gestures; each runs the page's work until idle afterwards. A gesture aimed at
    // nothing is reported as a problem. Disabled controls ignore clicks, as in a browser.
    void click(const Target& t);
    void dblclick(const Target& t);
    void mouse_down(const Target& t, double x, double y);
    void mouse_move(const Target& t, double x, double y);
    void mouse_up(const Target& t, double x, double y);
    // A press or release of any button: `offset` is the pointer from the target's top-left corner.
    struct Pointer {
        double x = 0, y = 0;              // in the window
        double offset_x = 0, offset_y = 0;
        int button = 0;                   // 0 primary, 2 secondary
        double width = 0, height = 0;     // the target's size
    };
    void click(const Target& t, Pointer p);
    void mouse_down(const Target& t, Pointer p);
    void mouse_up(const Target& t, Pointer p);
    void mouse_enter(const Target& t);  // reaches the target alone, as the page's own does
    void mouse_leave(const Target& t);
    // A right click's menu event; true when the page keeps the system's menu from opening.
    bool context_menu(const Target& t);
    // Files dragged from the desktop over an element, away from it, or dropped on it. A drag
    // answers true when the page takes it (prevents the default), as a drop target must.
    bool drag_over(const Target& t);
    void drag_leave(const Target& t);
    void drop(const Target& t, std::vector<std::string> paths);
    void input(const Target& t, std::string value);   // typing, or a slider being dragged
    void change(const Target& t, std::string value);  // the value committed: a slider let go
    void check(const Target& t, bool on);             // a checkbox ticked or cleared
    void choose(const Target& select, std::string value);
    void choose_files(const Target& t, std::vector<std::string> paths);
    void press(std::string key);  // on the focused element, or the page when none has focus
    void press(const Target& t, std::string key);  // focuses `t` first
    void hold(const Target& t, std::string key);   // a repeating key press, as when held down
    void focus(const Target& t);
    void fire(const Target& t, std::string type);  // any other event, such as "error"
    void dispatch(Event event);

    // Time and work.
    void settle();  // posted work, ready tasks and blocking jobs, until nothing is left
    void advance(std::chrono::nanoseconds d);  // moves the clock, firing timers in order
    Instant now() const { return now_; }

    // Scripts evaluated in the page, oldest first.
    struct Script {
        uint64_t id = 0;
        std::string text;
        bool messages = false;
    };
    const std::vector<Script>& scripts() const { return scripts_; }
    // The latest script containing `part`.
    std::optional<Script> script(std::string_view part) const;
    void send(uint64_t eval, std::string json);  // as the script's send(value)
    void fail(uint64_t eval, std::string error);
    void close(uint64_t eval);

    // The clipboard's stand-in: the last text copied (none yet), and whether copying fails.
    const std::optional<std::string>& clipboard() const { return clipboard_; }
    void set_clipboard_fails(bool fails) { clipboard_fails_ = fails; }

    // A request of the custom scheme, answered by the routed handler (waited for up to 5 s).
    SchemeResponse request(std::string path, Headers headers = {});

    // Patches applied since the last call.
    std::vector<Patch> take_patches();
    Runtime& runtime() { return *rt_; }
    const PageNode* node(NodeId id) const;

    // Told about gestures aimed at nothing and patches that don't fit the page; by default
    // it prints the problem and ends the program.
    std::function<void(const std::string&)> on_problem;

private:
    void apply(const std::vector<Patch>& patches);
    void apply_one(const Patch& p);
    void drop(NodeId id);
    void problem(const std::string& text) const;
    std::optional<NodeId> resolve(const Target& t, const char* gesture);
    void send_event(NodeId target, Event e);
    void key_down(std::string key, bool repeat);
    void set_value(const Target& t, std::string value, const char* type, const char* gesture);

    std::unordered_map<NodeId, PageNode> nodes_;
    NodeId focused_ = 0;
    Instant now_;
    std::vector<Script> scripts_;
    std::optional<std::string> clipboard_;
    bool clipboard_fails_ = false;
    std::vector<Patch> applied_;
    std::shared_ptr<Runtime> rt_;
};

}  // namespace ui
