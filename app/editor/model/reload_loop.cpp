#include "app/editor/model/reload_loop.h"

namespace quillora::editor {

ui::Task keep_reloaded(Doc doc) {
    for (;;) {
        co_await ui::sleep(reload_every);
        auto look = doc.due();
        if (!look) continue;
        auto job = [l = *look] { return Doc::read_again(l); };
        auto found = co_await ui::blocking(job);
        if (found) doc.take_in(*look, std::move(*found));
    }
}

}  // namespace quillora::editor
