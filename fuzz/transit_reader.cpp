// libFuzzer target: any bytes as a bare Mochi export in Transit JSON, through the JSON
// reader, the Transit decoder and the conversion; the export must be the one the whole value
// tree gives.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/import/mochi/transit.hpp"
#include "fuzz/mochi_whole_tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzz_mochi::check_against_whole_tree(bytes, "fuzz.json", [](std::string_view text) {
        return kestrin_core::import::mochi::transit::parse(text);
    });
    return 0;
}
