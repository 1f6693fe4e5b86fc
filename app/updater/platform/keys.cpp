/*
 * Splits KESTRIN_RELEASE_KEYS at semicolons into the keys stage passes to check_signature; a piece
 * from_hex refuses, such as an empty one, is skipped.
 */
#include "app/updater/platform/signature.hpp"

namespace kestrin_desktop::updater::platform {

std::vector<PublicKey> release_keys() {
    std::vector<PublicKey> keys;
    std::string_view list = KESTRIN_RELEASE_KEYS;
    while (!list.empty()) {
        auto end = list.find(';');
        if (auto key = PublicKey::from_hex(list.substr(0, end)))
            keys.push_back(*key);
        list = end == list.npos ? std::string_view() : list.substr(end + 1);
    }
    return keys;
}

} // namespace kestrin_desktop::updater::platform
