/*
 * Turns an alignment into a lower-case word, which the stream operator prints.
 */
#include "quarn/quarn/text/text_align.hpp"

#include <ostream>

namespace quarn::text {

std::string_view name(TextAlign align) {
    switch (align) {
    case TextAlign::Start:
        return "start";
    case TextAlign::Centre:
        return "centre";
    case TextAlign::End:
        return "end";
    case TextAlign::Justify:
        return "justify";
    }
    // Reached only by a value cast from outside the four enumerators.
    return "?";
}

std::ostream& operator<<(std::ostream& out, TextAlign align) { return out << name(align); }

} // namespace quarn::text
