#pragma once
// What every kit control shares: the interaction state it is drawn in, the caller's element
// modifiers with the one rule for when they run, and source-over compositing of a state
// overlay into a fill.

#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "quarn/quarn/el/el.hpp"

namespace quarn_kit {

using quarn::color::Color;
using quarn::el::El;

// `Rest` leaves hover and press to the runtime, live; the others draw a fixed look, for
// previews and tests. `Disabled` also turns focus and the caller's modifiers off.
enum class Interaction : std::uint8_t { Rest = 0, Hover = 1, Pressed = 2, Focused = 3, Disabled = 4 };

// A boxed callable run at most once on an element, returning the changed element; typically
// attaches a handler. Move-only, so it may own what it attaches.
class Modifier {
  public:
    template <class F>
    requires(!std::same_as<std::decay_t<F>, Modifier> && std::is_invocable_r_v<El, F, El>) Modifier(F f)
        : fn_(std::make_unique<Impl<std::decay_t<F>>>(std::move(f))) {}
    Modifier(Modifier&&) noexcept = default;
    Modifier& operator=(Modifier&&) noexcept = default;

    // Runs and frees the callable.
    El operator()(El e) && {
        auto fn = std::move(fn_);
        return fn->call(std::move(e));
    }

  private:
    struct Base {
        virtual ~Base() = default;
        virtual El call(El e) = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F f) : f(std::move(f)) {}
        El call(El e) override { return std::move(f)(std::move(e)); }
        F f;
    };
    std::unique_ptr<Base> fn_;
};

using Modifiers = std::vector<Modifier>;

// With `apply`, each modifier runs once on `e`, in order; without, they are dropped uncalled.
El apply_modifiers(Modifiers modifiers, El e, bool apply);

// `overlay` over `fill`, straight alpha, source over; transparent black when nothing covers.
Color composite(Color overlay, Color fill);

} // namespace quarn_kit
