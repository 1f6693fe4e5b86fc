#include "base/json/value.hpp"

#include <algorithm>

namespace base::json {

namespace {

// Byte order of keys: std::string_view compares as unsigned char, which is byte order.
bool key_less(const Member& m, std::string_view key) { return std::string_view(m.key) < key; }

} // namespace

const Value* Object::find(std::string_view key) const {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
    return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Value* Object::find(std::string_view key) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
    return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Value& Object::operator[](std::string_view key) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
    if (it != members_.end() && it->key == key)
        return it->value;
    return members_.insert(it, Member{std::string(key), Value()})->value;
}

Value& Object::insert_or_assign(std::string key, Value value) {
    auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), key_less);
    if (it != members_.end() && it->key == key) {
        it->value = std::move(value);
        return it->value;
    }
    return members_.insert(it, Member{std::move(key), std::move(value)})->value;
}

bool Object::erase(std::string_view key) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
    if (it == members_.end() || it->key != key)
        return false;
    members_.erase(it);
    return true;
}

void Object::append(std::string key, Value value) {
    members_.push_back(Member{std::move(key), std::move(value)});
}

void Object::normalize() {
    auto less = [](const Member& a, const Member& b) {
        return std::string_view(a.key) < std::string_view(b.key);
    };
    // Most objects arrive sorted already (our own writers sort them); checking is cheap.
    bool sorted = true;
    for (std::size_t i = 1; i < members_.size(); ++i) {
        if (!less(members_[i - 1], members_[i])) {
            sorted = false;
            break;
        }
    }
    if (sorted)
        return;
    if (members_.size() <= 32) {
        // Records are small: a stable insertion sort without the merge buffer.
        for (std::size_t i = 1; i < members_.size(); ++i) {
            if (!less(members_[i], members_[i - 1]))
                continue;
            Member m = std::move(members_[i]);
            std::size_t j = i;
            for (; j > 0 && less(m, members_[j - 1]); --j)
                members_[j] = std::move(members_[j - 1]);
            members_[j] = std::move(m);
        }
    } else {
        std::stable_sort(members_.begin(), members_.end(), less);
    }
    // Keep the last of each run of equal keys: the later occurrence in the text wins.
    std::size_t out = 0;
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i + 1 < members_.size() && members_[i].key == members_[i + 1].key)
            continue;
        if (out != i)
            members_[out] = std::move(members_[i]);
        ++out;
    }
    members_.resize(out);
}

} // namespace base::json
