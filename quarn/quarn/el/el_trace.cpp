/*
 * Sets or clears an element's trace names in its cold record and hands the same element on, so
 * calls can be chained.
 */
#include "quarn/quarn/el/el_trace.hpp"

namespace quarn::el_trace {

el::El&& trace_name(el::El&& e, const char* name) {
    // A null name writes only when there is one to clear.
    if (name || e.cold().static_text)
        e.cold_mut().static_text = name;
    return std::move(e);
}

el::El&& trace_namespace(el::El&& e, const char* cls, const char* host) {
    if (cls && host)
        e.cold_mut().inherited_text_pair = std::array<const char*, 2>{cls, host};
    else if (e.cold().inherited_text_pair)
        e.cold_mut().inherited_text_pair.reset();
    return std::move(e);
}

} // namespace quarn::el_trace
