#include "render/scene.h"

namespace quillora_render {

Scene Scene::create(quillora_core::project::Project project, const quillora_core::events::EventLog&) {
    Scene scene;
    scene.project = std::move(project);
    return scene;
}

std::pair<uint32_t, uint32_t> Scene::output_size(uint32_t size) const { return {size, size}; }

Frame Scene::frame(uint32_t width, uint32_t height, double) const {
    Frame f;
    f.width = width;
    f.height = height;
    return f;
}

}  // namespace quillora_render
