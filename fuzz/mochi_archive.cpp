// libFuzzer target: the whole .mochi path, zip bytes → entries → data entry → value tree →
// Export.
//
// Input that begins with "PK" is taken as the archive itself, so mutations reach the
// zip reader's handling of headers, names, sizes and compressed streams. Any other input
// is packed into a well-formed archive first (checksums right, so the data gets through
// to the readers): the first byte chooses stored or deflated and the entry layout, the
// rest is the data. For packed input the archive must read exactly as the same data read
// as a bare file does, apart from the attachment count.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/import/mochi/read.hpp"
#include "fuzz/pack_zip.hpp"

namespace mochi = kestrin_core::import::mochi;

using fuzz::fail;
using fuzz::Layout;
using fuzz::LAYOUTS;
using fuzz::pack;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.empty() || bytes.starts_with("PK")) {
        auto out = mochi::read_bytes(bytes, "fuzz.mochi");
        (void)out;
        return 0;
    }
    const auto choice = static_cast<unsigned char>(bytes[0]);
    const Layout& layout = LAYOUTS[(choice >> 1) % std::size(LAYOUTS)];
    const std::string_view text = bytes.substr(1);
    const std::string archive = pack(text, layout, (choice & 1) != 0);

    auto zipped = mochi::read_bytes(archive, "fuzz.mochi");
    // A bare file beginning "PK" is read as an archive, so it can't be compared.
    if (text.starts_with("PK"))
        return 0;
    auto bare = mochi::read_bytes(text, layout.bare_name);
    if (zipped.ok() != bare.ok())
        fail("the archive and the bare file disagree on success");
    if (zipped.ok()) {
        if (zipped->attachments != layout.attachments)
            fail("wrong attachment count");
        bare->attachments = layout.attachments;
        if (!(*zipped == *bare))
            fail("the archive and the bare file read differently");
    }
    return 0;
}
