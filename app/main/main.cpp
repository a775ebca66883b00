#include "app/entry.h"

int main(int argc, char** argv) { return quillora::main(argc, argv); }
