#include "app/main/entry.h"

int main(int argc, char** argv) { return quillora::main(argc, argv); }
