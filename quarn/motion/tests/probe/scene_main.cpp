// quarn-motion-scene-probe NAME: prints the motion trace of one scripted scene.
// Without a name it lists the scripts.

#include <cstdio>
#include <cstring>
#include <string>

#include "quarn/motion/tests/probe/scene_scripts.hpp"

int main(int argc, char** argv) {
    const auto& all = quarn_motion::probe::scripts();
    if (argc < 2) {
        for (const auto& s : all)
            std::printf("%s\n", s.name);
        return 0;
    }
    for (const auto& s : all)
        if (std::strcmp(s.name, argv[1]) == 0) {
            std::string out;
            s.run(out);
            std::fwrite(out.data(), 1, out.size(), stdout);
            return 0;
        }
    std::fprintf(stderr, "quarn-motion-scene-probe: no script named %s\n", argv[1]);
    return 2;
}
