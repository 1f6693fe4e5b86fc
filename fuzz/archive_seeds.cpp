// Writes the seed corpus of the mochi_archive fuzz target into the folder given as its
// argument: small archives, stored and deflated, in every entry layout, plus the same
// data in the target's packing form (a choice byte, then the data).
//   archive_seeds DIR

#include <fstream>
#include <string>

#include "fuzz/pack_zip.hpp"

namespace {

const char* const DATA[] = {
    R"({:templates [{:id "t" :content "<<#a>>x<</a>><<b>>" :fields {:f {:name "b"}}}]
 :decks [{:id "d" :name "n" :parent-id "e" :template-id "t"
          :cards [{:fields {:a 1 :f "v"} :pos "1" :tags ["x" :y]
                   :created-at #inst "2024-01-01T00:00:00Z"
                   :reviews [{:date 1 :remembered? true :duration 1.5}]}]}
         {:id "e" :name " " :trashed? true :cards [{:content "gone"}]}]
 :cards [{:deck-id "d" :content "q\n#t"} {:deck-id "nowhere"}]})",
    R"(["^ ","~:decks",[["^ ","~:id","d","~:name","N","~:cards",[["^ ","~:content","Q\n---\nA\n#x #y","~:reviews",[["^ ","~:date","~t2024-01-01","~:remembered?",true,"~:duration",2]]]]]],"~:templates",[["~#cmap",[1,2]],{"~#set":["^1"]}],"~:cards",[["^ ","~:deck-id","d","^4","R","~:created-at","~m1704067200000"]]])",
};

void write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: archive_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (std::size_t l = 0; l < std::size(fuzz::LAYOUTS); ++l) {
        for (int deflate = 0; deflate < 2; ++deflate) {
            for (std::size_t d = 0; d < std::size(DATA); ++d) {
                const std::string name =
                    "/seed-" + std::to_string(l) + (deflate ? "-deflated-" : "-stored-") + std::to_string(d);
                write(dir + name + ".mochi", fuzz::pack(DATA[d], fuzz::LAYOUTS[l], deflate != 0));
                const char choice = static_cast<char>(l << 1 | deflate);
                write(dir + name + ".packed", std::string(1, choice) + DATA[d]);
            }
        }
    }
    return 0;
}
