/*
 * Loads "project.json" from the take's folder once per mounted editor and shows the folder's name,
 * or why the project can't be read.
 */
#include "app/window/editor/editor.h"

#include "core/project.h"

namespace quillora::editor {

ui::Node Editor(const EditorProps& props) {
    auto loaded = ui::use_once([&] { return quillora_core::project::Project::load(props.folder / "project.json"); });
    if (!loaded) return ui::p(ui::cls("error pad"), "Can't open this take's project: " + loaded.error().text);
    return ui::div(ui::cls("editor pad"), ui::h1(props.folder.filename().string()));
}

}  // namespace quillora::editor
