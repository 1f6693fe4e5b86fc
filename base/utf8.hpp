#pragma once
// UTF-8 as the whole system reads it: a strict check of outside text, and stepping through
// text one code point at a time.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {
class SecretString;
}

namespace base::utf8 {

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short.
bool is_valid(std::string_view s);

// `s` with every byte that starts no well-formed sequence replaced by U+FFFD: valid text for
// showing or sending what outside bytes (file names, arguments) hold.
std::string repaired(std::string_view s);

// The length of the sequence a lead byte starts: 1 for ASCII and for bytes that start none.
std::size_t sequence_length(unsigned char lead);

// The code point at `pos`, moving `pos` past it. Meant for valid text; elsewhere it never reads
// past the end, and a byte that starts no sequence reads as itself.
char32_t next(std::string_view s, std::size_t& pos);

// Appends the code point's UTF-8 form.
void append(std::string& out, char32_t c);
void append(SecretString& out, char32_t c);

} // namespace base::utf8
