// Files dropped on the web view from the desktop. The webview's own drop event carries no
// paths, so the GTK drop's uri list is read here and handed to the page, which raises a drop
// event with the real paths at the element under the pointer.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "ui/host/host.h"
#include "ui/host/window_gtk.h"

namespace ui::host {

namespace {

// Local files only: a dragged web link or a remote location names no path of this computer.
std::vector<std::string> local_paths(const std::string& uri_list) {
    std::vector<std::string> out;
    std::istringstream lines(uri_list);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || !line.starts_with("file://")) continue;
        if (gchar* path = g_filename_from_uri(line.c_str(), nullptr, nullptr)) {
            out.emplace_back(path);
            g_free(path);
        }
    }
    return out;
}

void on_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint, guint, gpointer user) {
    const guchar* bytes = gtk_selection_data_get_data(data);
    const gint length = gtk_selection_data_get_length(data);
    if (!bytes || length <= 0) return;
    drop_uris(*static_cast<Window*>(user), Point{static_cast<double>(x), static_cast<double>(y)},
              std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
}

}  // namespace

void handle_drops(const std::shared_ptr<Window>& w) {
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_data), w.get());
}

void drop_uris(Window& w, Point at, const std::string& uri_list) {
    const auto paths = local_paths(uri_list);
    if (paths.empty()) return;
    const nlohmann::json files = paths;
    send_script(w, "window.quillora.dropped(" + std::to_string(at.x) + ", " + std::to_string(at.y) + ", " +
                       files.dump() + ")");
}

}  // namespace ui::host
