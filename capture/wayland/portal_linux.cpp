/*
 * Asks the desktop's screen-cast portal over D-Bus for a screen or window and hands back a
 * PipeWire descriptor with the node to read. Portal steps that answer by signal go through
 * request, which subscribes, makes the call and turns the link's own main context until the
 * answer, the time limit or a give-up. open checks what is offered, then attempt runs
 * CreateSession, SelectSources, Start and OpenPipeWireRemote in that order on one connection. The
 * granted session keeps that connection, since closing it ends the sharing. closed later turns the
 * same context to learn whether the desktop has stopped.
 */
#include "capture/wayland/portal_linux.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "capture/messages.h"

namespace quillora_capture::wayland::portal {

namespace {

constexpr const char* bus_name = "org.freedesktop.portal.Desktop";
constexpr const char* object_path = "/org/freedesktop/portal/desktop";
constexpr const char* screen_cast = "org.freedesktop.portal.ScreenCast";

// Frees the error, so this must be its last use: a test such as g_error_matches has to come
// before. A null error gives the fallback text.
std::string gerror_text(GError* e) {
    std::string t = e && e->message ? e->message : "unknown error";
    if (e) g_error_free(e);
    return t;
}

// The bus and the thread's own main context, in which the portal's answers are delivered;
// the session is closed by the desktop when this connection goes.
struct Link {
    GDBusConnection* bus = nullptr;
    GMainContext* context = nullptr;

    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() {
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        if (context) g_main_context_unref(context);
    }
};

base::Result<std::unique_ptr<Link>> connect() {
    auto link = std::make_unique<Link>();
    GError* e = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &e);
    if (!address) return base::fail("Can't share the screen: there is no session bus (" + gerror_text(e) + ").");
    // A connection of its own: the portal's answers must reach this thread's context, and
    // closing it ends whatever session was left open.
    link->bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    g_free(address);
    if (!link->bus) return base::fail("Can't share the screen: the session bus doesn't open (" + gerror_text(e) + ").");
    // With this on, GDBus would end the whole process when the bus goes away.
    g_dbus_connection_set_exit_on_close(link->bus, FALSE);
    link->context = g_main_context_new();
    return link;
}

// The context is the thread's default while a request waits, so its answer is delivered there.
struct OnThread {
    GMainContext* context;
    // GDBus delivers a signal to the context that was the thread's default when it was subscribed.
    // The pop must happen on the same thread and in reverse order, which the scope sees to.
    explicit OnThread(GMainContext* c) : context(c) { g_main_context_push_thread_default(c); }
    ~OnThread() { g_main_context_pop_thread_default(context); }
};

// At least 1, because GDBus reads -1 as its own default timeout, and a negative limit would become
// a huge unsigned timer: 0 gives 1, 250 stays 250.
int ms(std::chrono::milliseconds limit) { return static_cast<int>(std::max<long long>(limit.count(), 1)); }

struct Reply {
    uint32_t code = 2;  // 0 granted, 1 declined by the person, 2 anything else
    GVariant* results = nullptr;
    Reply() = default;
    Reply(const Reply&) = delete;
    Reply(Reply&& o) noexcept : code(o.code), results(std::exchange(o.results, nullptr)) {}
    // The swap hands the old results to the source, whose destructor releases them.
    Reply& operator=(Reply&& o) noexcept {
        std::swap(code, o.code);
        std::swap(results, o.results);
        return *this;
    }
    ~Reply() {
        if (results) g_variant_unref(results);
    }
};

// Lives on the stack of request, and the callbacks get its bare address, so it must outlast the
// subscription and the timer.
struct Waiting {
    bool answered = false;
    bool timed_out = false;
    Reply reply;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
    auto* w = static_cast<Waiting*>(data);
    // Only the first answer is taken: a second would overwrite the results without releasing them.
    // The @ in the format gives a new reference, which the Reply then owns.
    if (w->answered) return;
    g_variant_get(parameters, "(u@a{sv})", &w->reply.code, &w->reply.results);
    w->answered = true;
}

gboolean on_timeout(gpointer data) {
    static_cast<Waiting*>(data)->timed_out = true;
    return G_SOURCE_REMOVE;
}

// The counter keeps tokens apart within the process, the process id between processes. Only
// letters, digits and underscores are used, as a token becomes part of an object path.
std::string token() {
    static std::atomic<unsigned> next{0};
    return "quillora_" + std::to_string(::getpid()) + "_" + std::to_string(next++);
}

// The request's object path the portal will answer on: known before the call, so the answer
// can't slip by between the call and the subscription.
std::string request_path(GDBusConnection* bus, const std::string& handle_token) {
    // A bus name of :1.57 becomes 1_57, as the portal's rule for request paths has it; with
    // another spelling the subscription would listen on a path where no answer comes.
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(object_path) + "/request/" + sender + "/" + handle_token;
}

// NoAnswer covers a timeout of the call as well as of the signal; CallFailed is any other error of
// the call; GivenUp means the caller's flag was seen set.
enum class Outcome { Answered, NoAnswer, CallFailed, GivenUp };

struct Requested {
    Outcome outcome = Outcome::NoAnswer;
    Reply reply;
    std::string error;
};

// One portal request: the call, then its Response signal within `limit`. `parameters` is built
// by `make` from the handle token and is consumed.
gboolean on_tick(gpointer) { return G_SOURCE_CONTINUE; }

// Closes a request the portal still works on: its dialog goes.
void close_request(Link& link, const std::string& path) {
    GVariant* r = g_dbus_connection_call_sync(link.bus, bus_name, path.c_str(), "org.freedesktop.portal.Request", "Close",
                                              nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) g_variant_unref(r);
}

// The limit counts first for the call and then afresh for the signal, so 10 seconds can become
// nearly 20. Only the second wait looks at given_up.
template <class Make>
Requested request(Link& link, const char* method, Make make, std::chrono::milliseconds limit,
                  const std::shared_ptr<const std::atomic<bool>>& given_up = nullptr) {
    Requested out;
    OnThread on(link.context);
    const std::string handle_token = token();
    const std::string path = request_path(link.bus, handle_token);
    Waiting waiting;
    // Subscribed before the call, since a fast portal may answer before the call returns; such an
    // answer waits in the context until the loop below turns it.
    guint subscription = g_dbus_connection_signal_subscribe(link.bus, bus_name, "org.freedesktop.portal.Request",
                                                            "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                            on_response, &waiting, nullptr);
    GError* e = nullptr;
    GVariant* called = g_dbus_connection_call_sync(link.bus, bus_name, object_path, screen_cast, method,
                                                   make(handle_token), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                   ms(limit), nullptr, &e);
    if (!called) {
        const bool silent = e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        out.outcome = silent ? Outcome::NoAnswer : Outcome::CallFailed;
        out.error = gerror_text(e);
    } else {
        g_variant_unref(called);
        GSource* timer = g_timeout_source_new(static_cast<guint>(ms(limit)));
        g_source_set_callback(timer, on_timeout, &waiting, nullptr);
        g_source_attach(timer, link.context);
        // A wait that may be given up looks at that a few times a second.
        GSource* tick = given_up ? g_timeout_source_new(50) : nullptr;
        if (tick) {
            // The tick does nothing but wake the blocking iteration, so that the loop's condition
            // is looked at again; without it a give-up could go unseen until the answer or the
            // timeout.
            g_source_set_callback(tick, on_tick, nullptr, nullptr);
            g_source_attach(tick, link.context);
        }
        auto gone = [&] { return given_up && given_up->load(); };
        while (!waiting.answered && !waiting.timed_out && !gone()) g_main_context_iteration(link.context, TRUE);
        if (tick) {
            g_source_destroy(tick);
            g_source_unref(tick);
        }
        g_source_destroy(timer);
        g_source_unref(timer);
        // An answer wins over a give-up that comes at the same moment. If only the timer fired,
        // the outcome stays NoAnswer.
        if (waiting.answered) {
            out.outcome = Outcome::Answered;
            out.reply = std::move(waiting.reply);
        } else if (gone()) {
            close_request(link, path);
            out.outcome = Outcome::GivenUp;
        }
    }
    // Unsubscribed before waiting leaves the stack, as on_response would otherwise write to it.
    g_dbus_connection_signal_unsubscribe(link.bus, subscription);
    // Deliveries already queued for the subscription are dropped with the context's next turns.
    while (g_main_context_iteration(link.context, FALSE)) {
    }
    return out;
}

// Looks in the message text because request has already turned the GError into a string. A match
// leads to the advice to install a backend, anything else to the text about a portal that doesn't
// answer.
bool no_such_portal(const std::string& error) {
    return error.find("No such interface") != std::string::npos || error.find("ServiceUnknown") != std::string::npos ||
           error.find("was not provided") != std::string::npos || error.find("UnknownInterface") != std::string::npos ||
           error.find("UnknownMethod") != std::string::npos;
}

std::optional<std::string> text_result(GVariant* results, const char* key) {
    if (!results) return std::nullopt;
    // The &s format borrows the string from the results, so it is copied before they are released.
    // A value of another type counts as absent.
    const gchar* s = nullptr;
    if (!g_variant_lookup(results, key, "&s", &s) || !s) return std::nullopt;
    return std::string(s);
}

base::Result<Offer> properties(Link& link, std::chrono::milliseconds limit) {
    GError* e = nullptr;
    GVariant* all = g_dbus_connection_call_sync(link.bus, bus_name, object_path, "org.freedesktop.DBus.Properties", "GetAll",
                                                g_variant_new("(s)", screen_cast), G_VARIANT_TYPE("(a{sv})"),
                                                G_DBUS_CALL_FLAGS_NONE, ms(limit), nullptr, &e);
    if (!all) {
        const bool silent = e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        (void)gerror_text(e);
        return base::fail(silent ? silent_text() : missing_text());
    }
    GVariant* dict = g_variant_get_child_value(all, 0);
    Offer o;
    g_variant_lookup(dict, "version", "u", &o.version);
    g_variant_lookup(dict, "AvailableSourceTypes", "u", &o.source_types);
    g_variant_lookup(dict, "AvailableCursorModes", "u", &o.cursor_modes);
    g_variant_unref(dict);
    g_variant_unref(all);
    // The frontend answers with nothing in it when no backend offers screen casting.
    if (o.version == 0 || o.source_types == 0) return base::fail(missing_text());
    return o;
}

// A new session; its handle.
base::Result<std::string> create_session(Link& link, std::chrono::milliseconds limit) {
    // This token names the session; the one request makes names the single call.
    const std::string session_token = token();
    auto r = request(
        link, "CreateSession",
        [&](const std::string& handle_token) {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(handle_token.c_str()));
            g_variant_builder_add(&b, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
            return g_variant_new("(a{sv})", &b);
        },
        limit);
    // Only a failed call can show that the portal is missing. A refusal by code is reported like
    // silence, since this step asks nothing of the person.
    if (r.outcome == Outcome::CallFailed) return base::fail(no_such_portal(r.error) ? missing_text() : silent_text());
    if (r.outcome == Outcome::NoAnswer || r.reply.code != 0) return base::fail(silent_text());
    auto handle = text_result(r.reply.results, "session_handle");
    if (!handle) return base::fail(silent_text());
    return *handle;
}

// Waits 2 seconds at most and ignores a failure, so dropping a session can hold its thread that
// long.
void close_session(Link& link, const std::string& handle) {
    GVariant* r = g_dbus_connection_call_sync(link.bus, bus_name, handle.c_str(), "org.freedesktop.portal.Session",
                                              "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) g_variant_unref(r);
}

}  // namespace

std::string missing_text() {
    return "This Wayland desktop offers no screen-sharing portal (org.freedesktop.portal.ScreenCast), so Quillora "
           "can't record the screen. Install the desktop's xdg-desktop-portal backend (" +
           std::string(backends) + ") and log in again.";
}

std::string ended_request_text() {
    // wlroots desktops hand on a screen only from a GPU's memory.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // The variable can list several names, such as sway:wlroots, so the search is for a part of
    // it; upper and lower case count as different.
    const std::string d = desktop ? desktop : "";
    for (const char* wlroots : {"sway", "wlroots", "Hyprland", "river", "Wayfire", "labwc"})
        if (d.find(wlroots) != std::string::npos)
            return "Can't share the screen: the desktop ended the request. wlroots desktops such as sway share the "
                   "screen only on a computer with a GPU.";
    return "Can't share the screen: the desktop ended the request.";
}

std::string silent_text() {
    return "This Wayland desktop's screen-sharing portal doesn't answer, so Quillora can't record the screen. Install "
           "or repair the desktop's xdg-desktop-portal backend (" +
           std::string(backends) + ") and log in again.";
}

std::string token_failed_text() {
    return "The desktop's screen-sharing service didn't answer when asked for the source shared last time, so "
           "nothing was recorded. Quillora has forgotten that choice: try again, and the desktop will ask what to "
           "share. If it still doesn't answer, restart the desktop's screen-sharing service (" +
           std::string(backends) + ").";
}

// Keeps the granted session alive. The destructor's body runs before the members go, so the bus is
// still open for the unsubscribe and the Close call; the link then closes the connection.
struct SessionState {
    std::unique_ptr<Link> link;
    std::string handle;
    std::mutex mutex;  // the link's context is turned by one thread at a time
    guint closed_subscription = 0;
    bool closed = false;  // the desktop closed the session
    ~SessionState() {
        if (!link) return;
        if (closed_subscription) g_dbus_connection_signal_unsubscribe(link->bus, closed_subscription);
        if (!handle.empty() && !closed) close_session(*link, handle);
    }
};

namespace {

void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
    static_cast<SessionState*>(data)->closed = true;
}

// The desktop says so when it ends the sharing by itself (the person stopped it there).
void listen_for_close(SessionState& state) {
    // Binds the signal to the link's context. Once the session is open only closed turns that
    // context, so the flag changes when closed is called and not before.
    OnThread on(state.link->context);
    state.closed_subscription = g_dbus_connection_signal_subscribe(
        state.link->bus, bus_name, "org.freedesktop.portal.Session", "Closed", state.handle.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_closed, &state, nullptr);
}

}  // namespace

bool closed(const Session& session) {
    if (!session.state || !session.state->link) return false;
    SessionState& s = *session.state;
    std::lock_guard lock(s.mutex);
    // If another thread holds the context, the flag is answered as it last stood. Once set, it
    // stays set.
    if (g_main_context_acquire(s.link->context)) {
        while (g_main_context_iteration(s.link->context, FALSE)) {
        }
        g_main_context_release(s.link->context);
    }
    return s.closed;
}

// Opens a real session and closes it again. It never sends Start, the request that waits for the
// person.
base::Result<Offer> offer(std::chrono::milliseconds limit) {
    auto link = TRY(connect());
    Offer o = TRY(properties(*link, limit));
    // The properties come from the frontend; only a request shows that a backend is behind it.
    std::string handle = TRY(create_session(*link, limit));
    close_session(*link, handle);
    return o;
}

// The offer is a set of bits. Metadata is preferred, as it brings the pointer's place apart from
// the picture; embedded is the answer in all other cases, even if its bit isn't set.
uint32_t cursor_mode(uint32_t offered) {
    if (offered & cursor_metadata) return cursor_metadata;
    return cursor_embedded;
}

namespace {

// open asks a second time only after Refused or Silent; Declined and GivenUp are final.
enum class Started { Granted, Declined, Refused, Silent, GivenUp };

// how starts as Refused, so the returns that set only an error text count as a refusal.
struct Attempt {
    Started how = Started::Refused;
    Session session;
    std::string error;
};

// On every early return state is still the only owner of the session, so leaving the function
// closes it and the connection. The steps must keep their order, as each works on what the one
// before it set up.
Attempt attempt(const Ask& ask, const Offer& offered, const std::optional<std::string>& restore_token) {
    Attempt a;
    auto link = connect();
    if (!link) {
        a.error = link.error().text;
        return a;
    }
    auto state = std::make_shared<SessionState>();
    state->link = std::move(*link);
    auto handle = create_session(*state->link, ask.request_limit);
    if (!handle) {
        a.how = Started::Silent;
        a.error = handle.error().text;
        return a;
    }
    // The handle has to be stored first: listen_for_close subscribes on it, and the destructor
    // needs it to close the session.
    state->handle = *handle;
    listen_for_close(*state);
    Link& l = *state->link;
    const uint32_t mode = cursor_mode(offered.cursor_modes);

    auto selected = request(
        l, "SelectSources",
        [&](const std::string& handle_token) {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(handle_token.c_str()));
            g_variant_builder_add(&b, "{sv}", "types", g_variant_new_uint32(ask.source_type));
            g_variant_builder_add(&b, "{sv}", "multiple", g_variant_new_boolean(FALSE));
            // Options are sent only to a portal new enough to know them: version 3 gets the cursor
            // mode but no persist mode or token.
            if (offered.version >= 2) g_variant_builder_add(&b, "{sv}", "cursor_mode", g_variant_new_uint32(mode));
            if (offered.version >= 4) {
                // Kept until the person revokes it, so they answer once per source.
                g_variant_builder_add(&b, "{sv}", "persist_mode", g_variant_new_uint32(2));
                if (restore_token)
                    g_variant_builder_add(&b, "{sv}", "restore_token", g_variant_new_string(restore_token->c_str()));
            }
            return g_variant_new("(oa{sv})", state->handle.c_str(), &b);
        },
        ask.request_limit);
    if (selected.outcome != Outcome::Answered) {
        a.how = Started::Silent;
        a.error = silent_text();
        return a;
    }
    if (selected.reply.code != 0) {
        a.error = "Can't share the screen: the desktop refused the choice of source.";
        return a;
    }

    // This step waits for the person, so it has their limit rather than the request's, and it is
    // the one step that can be given up.
    auto started = request(
        l, "Start",
        [&](const std::string& handle_token) {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(handle_token.c_str()));
            return g_variant_new("(osa{sv})", state->handle.c_str(), "", &b);
        },
        ask.person_limit, ask.given_up);
    if (started.outcome == Outcome::GivenUp) {
        a.how = Started::GivenUp;
        a.error = event::stopped_before_start_text;
        return a;
    }
    if (started.outcome != Outcome::Answered) {
        a.how = Started::Silent;
        // A timeout ends as Declined, which open doesn't retry; a failed call ends as Silent,
        // which it does when a token was sent.
        a.error = started.outcome == Outcome::NoAnswer ? std::string(declined_text) : silent_text();
        // A dialog left unanswered that long counts as declined.
        if (started.outcome == Outcome::NoAnswer) a.how = Started::Declined;
        return a;
    }
    if (started.reply.code == 1) {
        a.how = Started::Declined;
        a.error = declined_text;
        return a;
    }
    if (started.reply.code != 0) {
        a.error = ended_request_text();
        return a;
    }
    GVariant* streams = started.reply.results ? g_variant_lookup_value(started.reply.results, "streams",
                                                                         G_VARIANT_TYPE("a(ua{sv})"))
                                              : nullptr;
    if (!streams || g_variant_n_children(streams) == 0) {
        if (streams) g_variant_unref(streams);
        a.error = "Can't share the screen: the desktop shared nothing.";
        return a;
    }
    GVariant* props = nullptr;
    // Only the first stream is taken, as the request asked for a single source. props comes back
    // with a reference of its own, released below.
    g_variant_get_child(streams, 0, "(u@a{sv})", &a.session.stream.node, &props);
    int x = 0, y = 0;
    // x and y are read only after a lookup that succeeded, so a missing size can't inherit the
    // position's numbers.
    if (g_variant_lookup(props, "position", "(ii)", &x, &y)) a.session.stream.position = std::pair{x, y};
    if (g_variant_lookup(props, "size", "(ii)", &x, &y)) a.session.stream.size = std::pair{x, y};
    g_variant_lookup(props, "source_type", "u", &a.session.stream.source_type);
    g_variant_unref(props);
    g_variant_unref(streams);
    // A token is good for one restore, so the next ask needs this one and not the one just sent.
    a.session.restore_token = text_result(started.reply.results, "restore_token");
    a.session.cursor_mode = offered.version >= 2 ? mode : cursor_embedded;

    GUnixFDList* fds = nullptr;
    GError* e = nullptr;
    {
        OnThread on(l.context);
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        GVariant* remote = g_dbus_connection_call_with_unix_fd_list_sync(
            l.bus, bus_name, object_path, screen_cast, "OpenPipeWireRemote",
            g_variant_new("(oa{sv})", state->handle.c_str(), &b), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
            ms(ask.request_limit), nullptr, &fds, nullptr, &e);
        if (!remote) {
            a.error = "Can't share the screen: the desktop's stream doesn't open (" + gerror_text(e) + ").";
            return a;
        }
        // The reply holds an index into the descriptor list, not the descriptor.
        // g_unix_fd_list_get duplicates it, so it outlives the list, and whoever takes the session
        // must close it or hand it on.
        gint32 index = 0;
        g_variant_get(remote, "(h)", &index);
        g_variant_unref(remote);
        a.session.pipewire_fd = fds ? g_unix_fd_list_get(fds, index, &e) : -1;
        if (fds) g_object_unref(fds);
        if (a.session.pipewire_fd < 0) {
            a.error = "Can't share the screen: the desktop's stream doesn't open (" + gerror_text(e) + ").";
            return a;
        }
    }
    // Handed over only once everything has worked; from here the session ends with its last
    // handle.
    a.session.state = std::move(state);
    a.how = Started::Granted;
    return a;
}

}  // namespace

// The first link serves only to read the offer and is closed before attempt opens its own.
// Checking the source type here gives a clear answer without a dialog.
base::Result<Session> open(const Ask& ask) {
    auto link = TRY(connect());
    Offer offered = TRY(properties(*link, ask.request_limit));
    link.reset();
    if (!(offered.source_types & ask.source_type)) {
        return base::fail(ask.source_type == window_source
                              ? "This desktop's screen-sharing portal can't share single windows. Record the screen or an area instead."
                              : "This desktop's screen-sharing portal can't share a whole screen.");
    }
    Attempt a = attempt(ask, offered, ask.restore_token);
    // A start that fails with a token (the desktop no longer honours it, or its backend fails
    // on the source it names) is asked again without it, through the dialog.
    if (a.how != Started::Granted && a.how != Started::Declined && a.how != Started::GivenUp && ask.restore_token) {
        // Called before the second attempt, so the caller learns of the failed token even if that
        // attempt fails too. A Start answered with code 2 leads here; one answered with 1 doesn't.
        if (ask.token_failed) ask.token_failed(*ask.restore_token);
        a = attempt(ask, offered, std::nullopt);
        // The service answered a moment ago: logging in again is no remedy, asking again is.
        if (a.how == Started::Silent) a.error = token_failed_text();
    }
    if (a.how != Started::Granted) return base::fail(a.error);
    return std::move(a.session);
}

}  // namespace quillora_capture::wayland::portal
