// libFuzzer target: any bytes as a Mochi export file named *.edn (bare EDN, or a zip when
// they begin with "PK"), through the EDN reader and the conversion.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/import/mochi/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto out = kestrin_core::import::mochi::read_bytes(bytes, "fuzz.edn");
    (void)out;
    return 0;
}
