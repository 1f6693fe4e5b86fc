/*
 * Sorts dragged names into taken and refused, and finds an element's drop settings.
 */
#include "quarn/quarn/el/el_drop.hpp"

#include "quarn/quarn/el/handlers.hpp"

namespace quarn::el_drop {

// A missing or empty filter takes every name, but without `on_drop` all are rejected.
DropSpec::Split DropSpec::split(std::span<const std::string> names) const {
    Split out;
    for (const std::string& name : names)
        (on_drop && (!filter || !*filter || (*filter)(name)) ? out.accepted : out.rejected).push_back(name);
    return out;
}

const DropSpec* DropSpec::of(const el::Handlers* handlers) {
    return handlers ? handlers->drop.get() : nullptr;
}

} // namespace quarn::el_drop
