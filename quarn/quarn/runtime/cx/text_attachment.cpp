#include "quarn/quarn/runtime/cx/text_attachment.hpp"

namespace quarn::runtime::cx {

void clear_text_attachment(el::El& element) {
    if (element.text && element.text->live_text)
        element.text.make_mut().live_text.reset();
}

} // namespace quarn::runtime::cx
