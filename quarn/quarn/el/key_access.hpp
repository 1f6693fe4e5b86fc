/*
 * Gives key diagnostics a narrow way into El: they read keys, children and memo bodies through it,
 * and repair a tree by setting keys or expanding memos.
 */
#pragma once
// How key diagnostics read and repair an element tree (their element-access adapter).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/el/el.hpp"

namespace quarn::el {

struct KeyAccess {
    using Element = El;
    static std::optional<std::string_view> key(const El& e) {
        // The view borrows the element's key, so it must not be used after set_key.
        return e.key_ ? std::optional<std::string_view>(*e.key_) : std::nullopt;
    }
    static const std::vector<El>& children(const El& e) { return e.children_; }
    static std::vector<El>& children(El& e) { return e.children_; }
    static bool is_memo(const El& e) { return memo_body_of(e) != nullptr; }
    static const std::vector<El>& memo_children(const El& e) {
        // Returned for an element that is no memo; static, so the reference stays valid after the
        // call.
        static const std::vector<El> none;
        const MemoBody* body = memo_body_of(e);
        return body ? body->children : none;
    }
    static bool memo_duplicate_keys(const El& e) {
        const MemoBody* body = memo_body_of(e);
        return body && body->has_duplicate_keys;
    }
    static bool virtual_rows(const El& e) { return static_cast<bool>(e.cold().virtual_rows_); }
    static void set_key(El& e, std::string k) { e.key_ = std::move(k); }
    static void expand_memo(El& e) { e.expand_memo(); }
};

} // namespace quarn::el
