#pragma once
// A layout document as the probe reads it: a node tree with styles and measured leaves
// (words of given sizes, wrapped greedily), and the available space. Shared by the probe
// and the tests that compare with the reference goldens.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "quarn/layout/tree.hpp"

namespace quarn::layout::probe {

struct Word {
    float width = 0;
    float height = 0;
};

// Sizes a run of words that wrap greedily between words.
Size<float> measure_words(const std::vector<Word>& words, MeasureFunction::Known known,
                          MeasureFunction::Available available);

struct Document {
    Tree tree;
    NodeId root;
    AvailableSpace width = AvailableSpace::definite(800);
    AvailableSpace height = AvailableSpace::definite(600);
    std::vector<std::vector<Word>> leaves; // indexed by measure context

    void compute();
    // {"x","y","width","height","children":[...]} from the root down.
    std::string dump(bool rounded) const;
};

base::Result<std::unique_ptr<Document>> read_document(std::string_view json);

} // namespace quarn::layout::probe
