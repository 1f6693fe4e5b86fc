#pragma once
// What an element is called in motion traces: a name of its own (the trace names it by its path
// otherwise, and leaves out an unkeyed element without one), and a class and host that it and
// its subtree are traced under (both "quarn" otherwise). The texts are static: the element, the
// nodes built from it and the trace keep the pointers, so pass literals.

#include "quarn/quarn/el/el.hpp"

namespace quarn::el_trace {

// A null name takes the element's own name away.
el::El&& trace_name(el::El&& e, const char* name);
// The class and host for the element and every descendant that names none of its own; null
// for either takes the element's own pair away, and it inherits its parent's again.
el::El&& trace_namespace(el::El&& e, const char* cls, const char* host);

} // namespace quarn::el_trace
