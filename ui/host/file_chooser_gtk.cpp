// File inputs: the webview asks us for files, and we keep the absolute paths chosen, which the
// page itself never learns, for the input's change event.
#include "ui/host/window_gtk.h"

namespace ui::host {

namespace {

// The paths move into w.chosen first because list only points into those strings; the closing null
// marks the end of the array for WebKit.
void choose(Window& w, WebKitFileChooserRequest* request, std::vector<std::string> paths) {
    w.chosen = std::move(paths);
    std::vector<const gchar*> list;
    for (const auto& p : w.chosen) list.push_back(p.c_str());
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, list.data());
}

// What an open dialog needs until its response: one reference each to the request and the dialog.
// The window is held weakly, so a dialog left open doesn't keep it alive.
struct Pending {
    std::weak_ptr<Window> w;
    WebKitFileChooserRequest* request;
    GtkFileChooserNative* dialog;
};

void on_response(GtkNativeDialog*, gint answer, gpointer data) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    auto w = p->w.lock();
    std::vector<std::string> paths;
    if (answer == GTK_RESPONSE_ACCEPT) {
        // The list and its strings belong to the caller: each string is copied, then freed, and
        // the list's nodes go separately.
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(p->dialog));
        for (GSList* f = files; f; f = f->next) {
            paths.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
    }
    // The request is answered on every path. Accepting without a local file counts as cancelling,
    // and cancelling leaves w.chosen as it was.
    if (w && !w->destroyed && !paths.empty())
        choose(*w, p->request, std::move(paths));
    else
        webkit_file_chooser_request_cancel(p->request);
    g_object_unref(p->request);
    g_object_unref(p->dialog);
}

// The dialog says what is being chosen: the title the page gives its file input, asked of the
// page first.
void show_chooser(const std::shared_ptr<Window>& w, WebKitFileChooserRequest* request, std::string title) {
    // The caller's reference to the request ends here: it is released once choose_files has
    // answered, or passes to Pending with the system dialog.
    FileChoice choice;
    choice.title = title.empty() ? "Choose a file" : std::move(title);
    choice.multiple = webkit_file_chooser_request_get_select_multiple(request);
    if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request))
        for (; *types; ++types) choice.mime_types.emplace_back(*types);
    if (w->options.choose_files) {
        auto paths = w->options.choose_files(choice);
        if (paths && !paths->empty())
            choose(*w, request, std::move(*paths));
        else
            webkit_file_chooser_request_cancel(request);
        g_object_unref(request);
        return;
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(choice.title.c_str(), GTK_WINDOW(w->window),
                                                               GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), choice.multiple);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
    // on_response frees this and drops both references; until then our reference keeps the native
    // dialog alive, as no parent widget owns it.
    auto* pending = new Pending{w, request, dialog};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Carries the request from on_file_chooser to on_title while the page is asked for the title.
struct Asking {
    std::weak_ptr<Window> w;
    WebKitFileChooserRequest* request;  // one reference of ours
};

void on_title(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
    GError* error = nullptr;
    std::string title;
    // A failed script gives null and sets error; then, as with a result that is no string, the
    // title stays empty and show_chooser uses its default.
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            title = text ? text : "";
            g_free(text);
        }
        g_object_unref(value);
    }
    if (error) g_error_free(error);
    auto w = asking->w.lock();
    // The window may have closed while the script ran, so the request is cancelled and its
    // reference dropped here.
    if (!w || w->destroyed) {
        webkit_file_chooser_request_cancel(asking->request);
        g_object_unref(asking->request);
        return;
    }
    show_chooser(w, asking->request, std::move(title));
}

gboolean on_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
    auto w = static_cast<std::weak_ptr<Window>*>(data)->lock();
    if (!w || w->destroyed) return FALSE;
    // The answer comes after this handler returns, so the request needs a reference of its own
    // until then.
    g_object_ref(request);
    const char* script = "window.quillora ? window.quillora.chooser() : ''";
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, on_title, new Asking{w, request});
    // TRUE tells WebKit that the request is handled here, so it shows no chooser itself.
    return TRUE;
}

}  // namespace

void handle_file_chooser(const std::shared_ptr<Window>& w) {
    // The signal connection owns this weak_ptr, and the closure's notifier deletes it when the
    // handler goes away.
    g_signal_connect_data(w->view, "run-file-chooser", G_CALLBACK(on_file_chooser), new std::weak_ptr<Window>(w),
                          [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<Window>*>(p); }, GConnectFlags(0));
}

}  // namespace ui::host
