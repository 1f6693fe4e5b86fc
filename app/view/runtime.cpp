// The window's runtime over the application state, compiled once here for every user.

#include "app/state/app.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

template class quarn::runtime::Runtime<kestrin_desktop::state::App>;
