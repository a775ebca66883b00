#include "app/main/entry.h"
#include "app/window/start.h"

int main(int argc, char** argv) { return quillora::main(argc, argv, quillora::run_window); }
