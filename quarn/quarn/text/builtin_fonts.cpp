/*
 * Embeds three font files in the executable at build time and hands them out as byte spans, so no
 * file is read at run time. Each file lies between a start and an end symbol, whose distance is
 * its size.
 */
#include "quarn/quarn/text/builtin_fonts.hpp"

// The font files are assembled into the program's read-only data; their paths come from the
// build (the system's Inter package).
#define QUARN_INCBIN(name, path)                                                                             \
    asm(".section .rodata\n"                                                                                 \
        ".balign 16\n"                                                                                       \
        ".global " #name "_start\n" #name "_start:\n"                                                        \
        ".incbin \"" path "\"\n"                                                                             \
        ".global " #name "_end\n" #name "_end:\n"                                                            \
        ".previous\n");                                                                                      \
    extern "C" const std::uint8_t name##_start[];                                                            \
    extern "C" const std::uint8_t name##_end[];

// Each path must expand to a string literal, since it is joined to the assembler text around it.
// The symbols are global, so each name must be unique in the program.
QUARN_INCBIN(quarn_inter_regular, QUARN_INTER_REGULAR)
QUARN_INCBIN(quarn_inter_medium, QUARN_INTER_MEDIUM)
QUARN_INCBIN(quarn_inter_semibold, QUARN_INTER_SEMIBOLD)

namespace quarn::text::builtin_fonts {

std::vector<FontData> inter() {
    // The spans point straight at the embedded bytes; only the small vector is built on each call.
    return {
        FontData(quarn_inter_regular_start, quarn_inter_regular_end),
        FontData(quarn_inter_medium_start, quarn_inter_medium_end),
        FontData(quarn_inter_semibold_start, quarn_inter_semibold_end),
    };
}

} // namespace quarn::text::builtin_fonts
