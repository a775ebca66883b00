/*
 * Converts an item to its JSON text and back. When reading, helpers report a bad member to the
 * Reader and return a default value, so read_item can run through to its end without checking
 * after each member. When writing, members that hold their default are mostly left out, and
 * read_item restores those defaults when the keys are absent. The two functions must therefore
 * change together.
 */
#include "desktop_kit/library/item_json.h"

#include "base/json_read.h"
#include "base/json_write.h"
#include "desktop_kit/foundation/utf8.h"

namespace desktop_kit::library {
namespace {
using base::json::Kind;
using base::json::Object;
using base::json::Reader;
using base::json::Value;

// Turns a text member into an enumerator by way of `from`. After a failure the first enumerator is
// returned merely to have a value: an unknown status is reported and yields Planned.
template <class E>
E enum_of(Reader& r, const Value* v, std::string_view what, std::optional<E> (*from)(std::string_view)) {
    if (!v || !r.expect(*v, Kind::String, what)) return E{};
    auto e = from(v->text);
    if (!e) r.fail(*v, Reader::quote(what) + ": unknown variant \"" + v->text + "\"");
    return e.value_or(E{});
}

// Null reads as absent for the optional texts.
std::optional<std::string> nullable_text(Object& o, std::string_view key) {
    // A value that is neither absent nor null must still be a text; the reader checks that.
    const Value* v = o.get(key);
    if (!v || v->kind == Kind::Null) return std::nullopt;
    return o.r.string(*v, key);
}

template <class T, class F>
std::vector<T> list_or_empty(Object& o, std::string_view key, F&& one) {
    // Only an absent key gives the empty list. A null is handed to the reader like any other
    // value, unlike in nullable_text.
    const Value* v = o.get(key);
    if (!v) return {};
    return o.r.list<T>(*v, key, one);
}

Item read_item(Reader& r, const Value& tree) {
    Object o(r, tree, "item");
    Item item;
    item.id = o.string("id");
    item.app = o.string("app");
    // The qualification is needed because the using-declaration above makes plain Kind mean the
    // JSON value's kind in this namespace.
    item.kind = enum_of<library::Kind>(r, o.need("kind"), "kind", kind_from_key);
    item.title = o.string("title");
    item.status = enum_of<Status>(r, o.need("status"), "status", status_from_key);
    if (const Value* v = o.get("manual")) item.manual = r.boolean(*v, "manual");
    // A null is treated as absent, leaving auto_status empty rather than set to some status.
    if (const Value* v = o.get("auto"); v && v->kind != Kind::Null)
        item.auto_status = enum_of<Status>(r, v, "auto", status_from_key);
    item.network = nullable_text(o, "network");
    item.files = list_or_empty<File>(o, "files", [&](const Value& e) {
        Object f(r, e, "element of \"files\"");
        File file;
        file.path = f.string("path");
        file.role = enum_of<Role>(r, f.need("role"), "role", role_from_key);
        return file;
    });
    item.tags = list_or_empty<std::string>(o, "tags", [&](const Value& e) { return r.string(e, "element of \"tags\""); });
    item.links = list_or_empty<Link>(o, "links", [&](const Value& e) {
        Object l(r, e, "element of \"links\"");
        Link link;
        link.app = l.string("app");
        link.label = l.string("label");
        link.target = l.string("target");
        return link;
    });
    item.date = o.string("date");
    item.open = o.string_or("open", "");
    item.notes = o.string_or("notes", "");
    item.url = nullable_text(o, "url");
    // Without this member the item keeps 0, its initial value.
    if (const Value* v = o.get("updated")) item.updated = r.u64(*v, "updated");
    return item;
}

}  // namespace

base::Result<std::string> to_text(const Item& item) {
    base::json::Writer w(true);
    w.begin_object();
    w.key("id"), w.string(item.id);
    w.key("app"), w.string(item.app);
    w.key("kind"), w.string(key(item.kind));
    w.key("title"), w.string(item.title);
    w.key("status"), w.string(key(item.status));
    // The comma joins key and value into one statement, so the condition covers both. Split in
    // two, the value would be written even when its key is not.
    if (item.manual) w.key("manual"), w.boolean(true);
    if (item.auto_status) w.key("auto"), w.string(key(*item.auto_status));
    if (item.network) w.key("network"), w.string(*item.network);
    // Written even when there are no files, unlike tags and links below, which are left out when
    // empty.
    w.key("files");
    w.begin_array();
    for (const File& f : item.files) {
        // Paths are raw bytes on this platform and may not be UTF-8. Returning here drops the
        // unfinished writer, so no partial text gets out.
        if (!utf8::valid(f.path.native())) return base::fail("path contains invalid UTF-8 characters");
        w.begin_object();
        w.key("path"), w.string(f.path.native());
        w.key("role"), w.string(key(f.role));
        w.end_object();
    }
    w.end_array();
    if (!item.tags.empty()) {
        w.key("tags");
        w.begin_array();
        for (const auto& t : item.tags) w.string(t);
        w.end_array();
    }
    if (!item.links.empty()) {
        w.key("links");
        w.begin_array();
        for (const Link& l : item.links) {
            w.begin_object();
            w.key("app"), w.string(l.app);
            w.key("label"), w.string(l.label);
            w.key("target"), w.string(l.target);
            w.end_object();
        }
        w.end_array();
    }
    w.key("date"), w.string(item.date);
    // An empty text is left out and string_or gives "" back on reading, so the round trip keeps
    // it.
    if (!item.open.empty()) w.key("open"), w.string(item.open);
    if (!item.notes.empty()) w.key("notes"), w.string(item.notes);
    if (item.url) w.key("url"), w.string(*item.url);
    w.key("updated"), w.u64(item.updated);
    w.end_object();
    return base::json::finished(std::move(w));
}

base::Result<Item> from_text(std::string_view text) { return base::json::read_document<Item>(text, read_item); }

}  // namespace desktop_kit::library
