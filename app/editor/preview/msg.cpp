/*
 * Turns one JSON object from the page into a typed Msg, or into an error that says what was wrong
 * with it. read_msg chooses the alternative by "kind" and fills it through small readers, each of
 * which finds a member and checks its JSON type before taking the value. TRY hands the first
 * failure straight back to the caller, so no half-read message comes out.
 */
#include "app/editor/preview/msg.h"

#include <limits>

namespace quillora::editor {

namespace {

using nlohmann::json;

// The pointer leads into the given object, so it holds only while that object lives unchanged.
base::Result<const json*> member(const json& o, const char* name) {
    auto it = o.find(name);
    if (it == o.end()) return base::fail(std::string("The message has no \"") + name + "\".");
    return &*it;
}

base::Result<double> number(const json& o, const char* name) {
    const json* v = TRY(member(o, name));
    if (!v->is_number()) return base::fail(std::string("\"") + name + "\" is not a number.");
    return v->get<double>();
}

base::Result<float> single(const json& o, const char* name) { return static_cast<float>(TRY(number(o, name))); }

base::Result<bool> flag(const json& o, const char* name) {
    const json* v = TRY(member(o, name));
    if (!v->is_boolean()) return base::fail(std::string("\"") + name + "\" is not true or false.");
    return v->get<bool>();
}

// Both of the library's integer kinds are taken, as a whole number may be stored signed or
// unsigned. So 2 passes, while -1 and 2.5 are refused.
base::Result<size_t> index(const json& o) {
    const json* v = TRY(member(o, "index"));
    if (v->is_number_unsigned()) {
        const auto n = v->get<uint64_t>();
        if (n <= std::numeric_limits<size_t>::max()) return static_cast<size_t>(n);
    }
    if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<size_t>(v->get<int64_t>());
    return base::fail("\"index\" is not a whole number of zero or more.");
}

}  // namespace

base::Result<Msg> read_msg(const json& v) {
    if (!v.is_object()) return base::fail("The message is not an object.");
    const json* kind = TRY(member(v, "kind"));
    if (!kind->is_string()) return base::fail("The message's kind is not a text.");
    // get_ref throws on another type, hence the check before it.
    const std::string& k = kind->get_ref<const std::string&>();
    if (k == "tick") return msg::Tick{TRY(number(v, "t")), TRY(flag(v, "playing"))};
    if (k == "key") {
        const json* key = TRY(member(v, "key"));
        if (!key->is_string()) return base::fail("\"key\" is not a text.");
        return msg::Key{key->get<std::string>(), TRY(flag(v, "cmd")), TRY(flag(v, "shift"))};
    }
    // The index is not compared with any list here; whoever takes the message must do that.
    if (k == "pick") return msg::Pick{TRY(index(v))};
    if (k == "mask") {
        return msg::Mask{TRY(index(v)), TRY(single(v, "x")), TRY(single(v, "y")), TRY(single(v, "w")), TRY(single(v, "h"))};
    }
    if (k == "stalled") return msg::Stalled{};
    if (k == "unread") return msg::Unread{};
    return base::fail("The message's kind \"" + k + "\" is none of tick, key, pick, mask, stalled and unread.");
}

}  // namespace quillora::editor
