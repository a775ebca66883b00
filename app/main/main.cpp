#include "app/main/entry.h"
#include "app/main/standard_streams.h"
#include "app/window/start.h"

int main(int argc, char** argv) {
    // Before anything opens a descriptor: a closed standard stream would be the first one handed out.
    quillora::standard_streams::open_missing();
    return quillora::main(argc, argv, quillora::run_window);
}
