/*
 * Maps code addresses to executable segments by walking the program headers of the loaded objects.
 * `dladdr` first weeds out addresses in no object, then `search_object` looks for the object whose
 * segments hold the address.
 */
#include "quarn/quarn/window/code_ranges.hpp"

#include <dlfcn.h>
#include <link.h>

#include <optional>

namespace quarn::window {

namespace {

struct Search {
    std::uintptr_t address = 0;
    std::optional<CodeRange> found;
};

// Called once per loaded object; returning 0 moves on to the next and 1 ends the walk.
int search_object(dl_phdr_info* info, std::size_t, void* data) {
    auto& s = *static_cast<Search*>(data);
    bool holds = false;
    std::optional<CodeRange> code;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        // Header addresses are relative to the load base: base 0x7000, `p_vaddr` 0x1000 and
        // `p_memsz` 0x200 give 0x8000 to 0x8200.
        const CodeRange r{info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz};
        const bool here = r.contains(s.address);
        holds = holds || here;
        // The segment that holds the address when it is code, else the object's first code.
        if ((ph.p_flags & PF_X) && (here || !code))
            code = r;
    }
    if (!holds)
        return 0;
    s.found = code;
    return 1;
}

} // namespace

std::vector<CodeRange> text_segment_ranges(std::span<const void* const> addresses) {
    std::vector<CodeRange> ranges;
    for (const void* a : addresses) {
        Dl_info info{};
        if (::dladdr(a, &info) == 0)
            continue;
        Search s{reinterpret_cast<std::uintptr_t>(a), std::nullopt};
        ::dl_iterate_phdr(search_object, &s);
        if (s.found)
            ranges.push_back(*s.found);
    }
    return ranges;
}

} // namespace quarn::window
