#include "base/secret.hpp"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/check.hpp"

namespace base {

namespace {
// memcpy with a null pointer is undefined even for zero bytes (an empty text has no buffer).
void copy_bytes(char* to, const char* from, std::size_t n) {
    if (n)
        std::memcpy(to, from, n);
}
} // namespace

void wipe_bytes(void* p, std::size_t n) {
    if (p && n)
        explicit_bzero(p, n);
}

SecretString::SecretString(SecretString&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)),
      capacity_(std::exchange(o.capacity_, 0)) {}

SecretString& SecretString::operator=(const SecretString& o) {
    if (this != &o)
        assign(o.view());
    return *this;
}

SecretString& SecretString::operator=(SecretString&& o) noexcept {
    if (this != &o) {
        release();
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
}

void SecretString::reserve(std::size_t n) {
    if (n <= capacity_)
        return;
    const std::size_t cap = std::max(n, capacity_ * 2);
    KESTRIN_ASSERT(cap < static_cast<std::size_t>(-1) / 2, "secret text too large");
    auto* fresh = static_cast<char*>(::operator new(cap + 1));
    if (size_)
        std::memcpy(fresh, data_, size_);
    fresh[size_] = '\0';
    if (data_) {
        wipe_bytes(data_, capacity_ + 1);
        ::operator delete(data_);
    }
    data_ = fresh;
    capacity_ = cap;
}

void SecretString::assign(std::string_view s) {
    // `s` may point into this text: copy through replace, which handles overlap.
    replace(0, size_, s);
}

void SecretString::append(std::string_view s) { replace(size_, 0, s); }

void SecretString::erase(std::size_t pos, std::size_t n) { replace(pos, n, {}); }

void SecretString::replace(std::size_t pos, std::size_t n, std::string_view s) {
    pos = std::min(pos, size_);
    n = std::min(n, size_ - pos);
    const std::size_t new_size = size_ - n + s.size();
    if (new_size == 0 && !data_)
        return;
    // A source inside our own buffer would be lost by a move to a new buffer.
    const bool aliases = data_ && s.data() >= data_ && s.data() < data_ + capacity_ + 1;
    if (aliases || new_size > capacity_) {
        SecretString out;
        out.reserve(std::max<std::size_t>(new_size, 1));
        // An empty text may have no buffer at all; copying from none is undefined even for 0 bytes.
        if (data_)
            std::memcpy(out.data_, data_, pos);
        std::memcpy(out.data_ + pos, s.data(), s.size());
        if (data_)
            std::memcpy(out.data_ + pos + s.size(), data_ + pos + n, size_ - pos - n);
        out.size_ = new_size;
        out.data_[new_size] = '\0';
        *this = std::move(out);
        return;
    }
    std::memmove(data_ + pos + s.size(), data_ + pos + n, size_ - pos - n);
    copy_bytes(data_ + pos, s.data(), s.size());
    // Bytes past the new end held text: zero them now rather than at release.
    if (new_size < size_)
        wipe_bytes(data_ + new_size, size_ - new_size);
    size_ = new_size;
    data_[size_] = '\0';
}

void SecretString::truncate(std::size_t n) {
    if (n < size_)
        replace(n, size_ - n, {});
}

void SecretString::set_size(std::size_t n) {
    KESTRIN_ASSERT(n <= capacity_, "secret text size past its capacity");
    if (!data_)
        return;
    if (n < size_)
        wipe_bytes(data_ + n, size_ - n);
    size_ = n;
    data_[size_] = '\0';
}

void SecretString::clear() {
    if (data_)
        wipe_bytes(data_, capacity_ + 1);
    size_ = 0;
}

void SecretString::release() {
    if (data_) {
        wipe_bytes(data_, capacity_ + 1);
        ::operator delete(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
}

} // namespace base
