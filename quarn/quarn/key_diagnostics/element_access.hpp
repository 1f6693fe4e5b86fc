#pragma once
// What key diagnostics read and change of an element tree, through an adapter type `A` with
// static functions, so the checks don't depend on the rest of the element record:
//
//   using Element = ...;
//   key(const Element&) -> std::optional<std::string_view>
//   children(const Element&) -> range of const Element (the element's own children)
//   children(Element&) -> range of Element
//   is_memo(const Element&) -> bool: a memo placeholder
//   memo_children(const Element&) -> range of const Element (cached; empty without a memo)
//   memo_duplicate_keys(const Element&) -> bool: the cached verdict that the cached subtree
//                                           repeats sibling keys
//   virtual_rows(const Element&) -> bool: rows keyed and checked by the virtual list
//   set_key(Element&, std::string)
//   expand_memo(Element&): the cached children become the element's own

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::key_diagnostics {

template <class A>
concept ElementAccess = requires(typename A::Element& e, const typename A::Element& c, std::string s) {
    { A::key(c) } -> std::convertible_to<std::optional<std::string_view>>;
    A::children(c);
    A::children(e);
    { A::is_memo(c) } -> std::convertible_to<bool>;
    A::memo_children(c);
    { A::memo_duplicate_keys(c) } -> std::convertible_to<bool>;
    { A::virtual_rows(c) } -> std::convertible_to<bool>;
    A::set_key(e, std::move(s));
    A::expand_memo(e);
};

} // namespace quarn::key_diagnostics
