#pragma once
// Scripted scenes whose motion traces the probe prints.

#include <string>
#include <vector>

namespace quarn_motion::probe {

struct Script {
    const char* name;
    void (*run)(std::string& out); // appends the trace's JSON lines
};

const std::vector<Script>& scripts();

} // namespace quarn_motion::probe
