#include "cli/run.hpp"

int main(int argc, char** argv) { return kestrin::main(argc, argv); }
