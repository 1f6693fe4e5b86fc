#pragma once
// Text that may be secret (secure fields, key events, edit buffers). Its bytes always live
// in one heap buffer, never in an inline small-string buffer, and every buffer it lets go of
// is overwritten with zeros over its whole capacity first, so no plain copy stays behind.

#include <cstddef>
#include <string_view>

namespace base {

// Overwrites `n` bytes at `p` with zeros in a way the compiler can't drop.
void wipe_bytes(void* p, std::size_t n);

class SecretString {
  public:
    SecretString() = default;
    explicit SecretString(std::string_view s) { assign(s); }
    SecretString(const SecretString& o) { assign(o.view()); }
    SecretString(SecretString&& o) noexcept;
    SecretString& operator=(const SecretString& o);
    SecretString& operator=(SecretString&& o) noexcept;
    ~SecretString() { release(); }

    std::string_view view() const { return {data_, size_}; }
    operator std::string_view() const { return view(); }
    // NUL-terminated (the terminator is outside size()).
    const char* c_str() const { return data_ ? data_ : ""; }
    const char* data() const { return c_str(); }
    char* data() { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }

    // Growing moves the text to a larger buffer and wipes the old one.
    void reserve(std::size_t n);
    void assign(std::string_view s);
    void append(std::string_view s);
    void push_back(char c) { append(std::string_view(&c, 1)); }
    void insert(std::size_t pos, std::string_view s) { replace(pos, 0, s); }
    void erase(std::size_t pos, std::size_t n);
    // Replaces `n` bytes at `pos` (both clamped to the text) with `s`.
    void replace(std::size_t pos, std::size_t n, std::string_view s);
    void truncate(std::size_t n);
    // Takes the first `n` bytes of the buffer (n ≤ capacity()) as the text: for writers that
    // fill `data()` directly after `reserve`.
    void set_size(std::size_t n);
    // Zeroes every byte of the buffer, spare capacity included; the length becomes 0 and the
    // buffer is kept for reuse.
    void clear();
    // Zeroes and frees the buffer.
    void release();

    friend bool operator==(const SecretString& a, const SecretString& b) { return a.view() == b.view(); }
    friend bool operator==(const SecretString& a, std::string_view b) { return a.view() == b; }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0; // bytes usable for text; the buffer holds one more for the NUL
};

} // namespace base
