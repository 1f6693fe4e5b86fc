// Prints the cursor the screen shows now, as XFixes reads it back: its name (or "-"), width,
// height, hot spot, serial, whether every pixel is transparent, and its first pixel
// (premultiplied ARGB):
//   pointer 24 24 7 3 12 opaque ff000000
//
//   quarn-cursor-probe

#include <cstdio>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "quarn-cursor-probe: no display\n");
        return 1;
    }
    XFixesCursorImage* img = XFixesGetCursorImage(d);
    if (!img) {
        std::fprintf(stderr, "quarn-cursor-probe: no cursor image\n");
        return 1;
    }
    bool transparent = true;
    for (unsigned long i = 0; i < static_cast<unsigned long>(img->width) * img->height; ++i)
        transparent = transparent && (img->pixels[i] & 0xffffffffUL) == 0;
    std::printf("%s %u %u %u %u %lu %s %08lx\n", img->name && *img->name ? img->name : "-",
                unsigned(img->width), unsigned(img->height), unsigned(img->xhot), unsigned(img->yhot),
                img->cursor_serial, transparent ? "transparent" : "opaque",
                img->width && img->height ? img->pixels[0] & 0xffffffffUL : 0UL);
    XFree(img);
    XCloseDisplay(d);
    return 0;
}
