// libFuzzer target: any bytes as a bare Mochi export in Transit JSON, through the JSON
// reader, the Transit decoder and the conversion.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/import/mochi/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto out = kestrin_core::import::mochi::read_bytes(bytes, "fuzz.json");
    (void)out;
    return 0;
}
