#pragma once
// The entry of `kestrin`: parse the command line, reach the core, run the command, and turn
// the outcome into output and an exit status.

namespace kestrin {

int main(int argc, char** argv);

} // namespace kestrin
