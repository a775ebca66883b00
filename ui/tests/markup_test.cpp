// Markup as the page receives it: escaping, attributes, controlled inputs, events with their
// payloads, and the patch list in its JSON form.
#include "ui/page.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

struct Name {
    std::string text;
    bool operator==(const Name&) const = default;
};

// Puts one text in three places, element content, a title and a data attribute, because quotes
// matter in attributes and angle brackets in content.
Node Named(const Name& n) {
    return div(cls("take"), title(n.text), data("name", n.text), span(cls("name"), n.text));
}

TEST(Markup, HostileTextRendersLiterally) {
    const std::string names[] = {
        "<img src=x onerror=alert(1)>",
        "\" onmouseover=\"alert(1)",
        "Tom & Jerry's <b>bold</b> take",
        "</span><script>alert(1)</script>",
    };
    for (const std::string& name : names) {
        Page page(component(Named, {name}));
        EXPECT_EQ(page.text("span.name"), name);
        EXPECT_EQ(page.find("div.take").attr("title"), name);
        EXPECT_EQ(page.find("div.take").attr("data-name"), name);
        // If the text were parsed as markup, the names above would create these elements.
        EXPECT_FALSE(page.exists("img"));
        EXPECT_FALSE(page.exists("script"));
        EXPECT_FALSE(page.exists("b"));
        // The search starts at 1 to skip the opening tag's own bracket. The next < must then be
        // that of the closing tag, which proves that none came from the text.
        std::string html = page.html("span.name");
        EXPECT_EQ(html.find('<', 1), html.rfind("</span>")) << html;  // only the span's own tags
    }
}

TEST(Markup, PatchJsonEscapesTextAndNamesEveryField) {
    // The values are positional: operation, id, parent, before, name, value, flag. The name prints
    // as tag, attribute or event depending on the operation, and the flag as "svg" for create and
    // "prevent" for listen.
    std::vector<Patch> patches{
        {Patch::Op::Create, 1, 0, 0, "svg", "", true},
        {Patch::Op::CreateText, 2, 0, 0, "", "a \"quoted\" <b>\n", false},
        {Patch::Op::SetAttribute, 1, 0, 0, "title", "x\"y", false},
        {Patch::Op::RemoveAttribute, 1, 0, 0, "hidden", "", false},
        {Patch::Op::Insert, 2, 1, 0, "", "", false},
        {Patch::Op::Move, 2, 1, 3, "", "", false},
        {Patch::Op::Listen, 1, 0, 0, "mousedown", "", true},
        {Patch::Op::Unlisten, 1, 0, 0, "click", "", false},
        {Patch::Op::SetText, 2, 0, 0, "", "b", false},
        {Patch::Op::Focus, 1, 0, 0, "", "", false},
        {Patch::Op::Remove, 1, 0, 0, "", "", false},
    };
    // In these raw strings \n is a backslash and an n, while the patch above holds a real line
    // break. Angle brackets pass through unescaped, since JSON gives them no meaning.
    EXPECT_EQ(to_json(patches),
              R"([{"op":"create","id":1,"tag":"svg","svg":true},)"
              R"({"op":"create_text","id":2,"text":"a \"quoted\" <b>\n"},)"
              R"({"op":"set","id":1,"name":"title","value":"x\"y"},)"
              R"({"op":"unset","id":1,"name":"hidden"},)"
              R"({"op":"insert","id":2,"parent":1,"before":0},)"
              R"({"op":"move","id":2,"parent":1,"before":3},)"
              R"({"op":"listen","id":1,"event":"mousedown","prevent":true},)"
              R"({"op":"unlisten","id":1,"event":"click"},)"
              R"({"op":"set_text","id":2,"text":"b"},)"
              R"({"op":"focus","id":1},)"
              R"({"op":"remove","id":1}])");
}

TEST(Markup, EventsFromThePageScriptAreRead) {
    // The members come in any order, and the short names x, ox, oy, ow and oh in the later events
    // fill the client and offset fields.
    auto e = event_from_json(R"({"target":7,"type":"change","files":["/a b.mov","/c.mov"],"checked":true})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->target, 7u);
    EXPECT_EQ(e->files, (std::vector<std::string>{"/a b.mov", "/c.mov"}));
    EXPECT_TRUE(e->checked);
    auto k = event_from_json(R"({"target":3,"type":"keydown","key":"Escape","repeat":true,"x":1.5})");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->key, "Escape");
    EXPECT_TRUE(k->repeat);
    EXPECT_EQ(k->client_x, 1.5);
    auto c = event_from_json(R"({"target":3,"type":"click","x":40,"ox":30,"oy":2,"ow":120,"oh":16})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->offset_x, 30);
    EXPECT_EQ(c->offset_width, 120);
    EXPECT_EQ(c->offset_height, 16);
    // Valid JSON without a target is refused just like text that is not JSON; both give an empty
    // result.
    EXPECT_FALSE(event_from_json(R"({"type":"click"})"));
    EXPECT_FALSE(event_from_json("not json"));
}

// Each of the two signals affects one small part of the markup, so the patches after a click show
// how narrowly a render is applied.
Node Shapes() {
    auto busy = use_signal(false);
    auto n = use_signal(1);
    return div(button(cls("go"), disabled(busy.read()), on_click([=] { n.set(n.peek() + 1); }), "Go"),
               button(cls("busy"), on_click([=] { busy.set(!busy.peek()); }), "Busy"),
               p(cls("n"), "count ", std::to_string(n.read())),
               svg(attr("viewBox", "0 0 20 28"), path(attr("d", "M0 0L20 28"))),
               div(cls("handle"), prevent_default("mousedown"), on_mousedown([] {})));
}

TEST(Markup, RendersChangeOnlyWhatChanged) {
    Page page(component(Shapes));
    // Takes the patches of the first build, so that the next call returns just those of the click
    // on Go.
    auto first = page.take_patches();
    // The result is dereferenced without a check, so ask only for tags that Shapes creates.
    auto create_of = [&](const char* tag) {
        return std::find_if(first.begin(), first.end(),
                            [&](const Patch& p) { return p.op == Patch::Op::Create && p.name == tag; });
    };
    EXPECT_TRUE(create_of("svg")->flag);
    EXPECT_TRUE(create_of("path")->flag);  // inside the SVG namespace
    EXPECT_FALSE(create_of("div")->flag);
    // On a Listen patch the flag carries prevent_default for that event.
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const Patch& p) {
        return p.op == Patch::Op::Listen && p.name == "mousedown" && p.flag;
    }));

    page.click("button.go");
    auto second = page.take_patches();
    // Of the whole tree only the number differs. "count " is a text of its own, so a single
    // SetText is enough.
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].op, Patch::Op::SetText);
    EXPECT_EQ(page.text("p.n"), "count 2");

    page.click("button.busy");
    EXPECT_TRUE(page.find("button.go").disabled());
    page.click("button.go");  // a disabled button takes no clicks
    EXPECT_EQ(page.text("p.n"), "count 2");
    // The Busy button is never disabled itself, so it can switch Go back on.
    page.click("button.busy");
    EXPECT_FALSE(page.find("button.go").disabled());
}

struct Seen {
    std::vector<std::string> lines;
};

// Most handlers only write a line to seen. That write renders the component again, which puts the
// inputs back to what level, on and choice say.
Node Controls() {
    auto level = use_signal(0.25);
    auto on = use_signal(false);
    auto choice = use_signal("b");
    auto seen = use_signal(std::vector<std::string>{});
    auto note = [=](std::string line) { seen.write()->push_back(std::move(line)); };
    std::vector<Node> options;
    // choice is never written, so b stays the selected option whatever the user picks.
    for (const char* v : {"a", "b", "c"}) options.push_back(option(value(v), selected(choice.read() == v), v));
    return div(
        on_keydown([=](Event& e) { note("outer key " + e.key); }),
        input(cls("level"), type("range"), min(0), max(1), step(0.05), value(level.read()),
              on_input([=](Event& e) { note("input " + e.value); })),
        input(cls("locked"), type("checkbox"), checked(on.read()),
              on_change([=](Event& e) { note(std::string("change ") + (e.checked ? "on" : "off")); })),
        input(cls("free"), type("checkbox"), checked(on.read()), on_change([=](Event& e) { on.set(e.checked); })),
        select(cls("pick"), on_change([=](Event& e) { note("chose " + e.value); }), std::move(options)),
        input(cls("file"), type("file"), accept(".mov,.mp4"), on_change([=](Event& e) {
                  // A change event can carry several files; each gets its own line, in the order
                  // chosen.
                  for (auto& f : e.files) note("file " + f);
              })),
        div(cls("inner"), tabindex("0"), on_keydown([=](Event& e) {
                note("inner key " + e.key + (e.repeat ? " repeated" : ""));
                // The line is noted before the event is stopped, so Escape shows up once, from the
                // inner div, while other keys reach the outer handler too.
                if (e.key == "Escape") e.stop_propagation();
            })),
        div(cls("area"), on_mousedown([=](Event& e) { note("down " + number(e.client_x) + "," + number(e.client_y)); }),
            on_mousemove([=](Event& e) { note("move " + number(e.client_x)); }),
            on_mouseup([=](Event& e) { note("up " + number(e.client_x)); })),
        ul(cls("seen"), [&] {
            // Reading seen during the render subscribes Controls to it, which is how a noted line
            // gets onto the page.
            std::vector<Node> out;
            for (auto& l : seen.read()) out.push_back(li(l));
            return out;
        }()));
}

// Reads the lines back from the page and not from the signal, so it also proves that the handlers'
// writes were rendered.
std::vector<std::string> seen_lines(const Page& page) {
    std::vector<std::string> out;
    for (auto& e : page.all("ul.seen li")) out.push_back(e.text());
    return out;
}

TEST(Markup, EventsCarryTheirPayloads) {
    Page page(component(Controls));
    page.input("input.level", "0.7");
    page.check("input.locked", true);
    page.choose("select.pick", "c");
    page.choose_files("input.file", {"/Users/me/a b.mov", "/tmp/c.mp4"});
    // Holding a key gives a keydown marked as repeated. The inner handler notes that and the outer
    // one does not, so one gesture adds two different lines.
    page.hold("div.inner", "a");
    page.press("div.inner", "Escape");
    page.press("div.inner", "Enter");
    // number() writes 10 without decimals and keeps the half in 20.5, as the expected lines show.
    page.mouse_down("div.area", 10, 20.5);
    page.mouse_move("div.area", 15, 0);
    page.mouse_up("div.area", 16, 0);
    EXPECT_EQ(seen_lines(page),
              (std::vector<std::string>{"input 0.7", "change on", "chose c", "file /Users/me/a b.mov", "file /tmp/c.mp4",
                                        "inner key a repeated", "outer key a", "inner key Escape", "inner key Enter",
                                        "outer key Enter", "down 10,20.5", "move 15", "up 16"}));
}

TEST(Markup, ControlledInputsShowTheStateAfterEachRender) {
    Page page(component(Controls));
    EXPECT_EQ(page.find("input.level").value(), "0.25");
    page.input("input.level", "0.7");  // the handler keeps the state: the slider goes back
    EXPECT_EQ(page.find("input.level").value(), "0.25");

    // This handler notes the change but leaves the signal false, so the next render clears the box
    // again.
    page.check("input.locked", true);
    EXPECT_FALSE(page.find("input.locked").checked());
    // Both boxes show the same signal, so accepting the change here checks the locked one as well.
    page.check("input.free", true);  // this one's handler takes the change
    EXPECT_TRUE(page.find("input.free").checked());
    EXPECT_TRUE(page.find("input.locked").checked());

    // The handler only notes the choice, so the render that follows selects b again.
    page.choose("select.pick", "a");
    EXPECT_EQ(page.find("select.pick").value(), "b");
}

}  // namespace

namespace {

TEST(Markup, AttributeNamesThePageWouldRefuseAreLeftOut) {
    // The first name holds an equals sign and quotes and the third is empty; both are dropped
    // without disturbing the order of the other two.
    Node n = div(attr("onclick=\"x\"", "1"), data("ok", "2"), attr("", "3"), attr("aria-label", "4"));
    Page page(n);
    // Reads the attributes from the page node itself, so the test sees the full list and not just
    // names it thought to ask for.
    auto names = [&] {
        std::vector<std::string> out;
        for (const Attr& a : page.node(page.find("div").id)->attrs) out.push_back(a.name);
        return out;
    }();
    EXPECT_EQ(names, (std::vector<std::string>{"data-ok", "aria-label"}));
}

}  // namespace
