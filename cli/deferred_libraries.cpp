// Libraries that the tool loads on first use instead of at start.
//
// Most runs of `kestrin` only talk to a running core, and loading a shared library costs start-up
// time whether it is used or not. The zip library (with the crypto library it pulls in) is used
// only when a core inside the tool imports a Mochi export, and the QR encoder only by `host pair`
// on a terminal. So the executable defines the few functions of theirs that it calls; each loads
// its library on first call and hands over to the real function. The prototypes come from the
// libraries' own headers, so the compiler checks every forwarding signature. A function not
// listed here still works: the linker then records the library as needed at start, as usual.
//
// Only the `kestrin` executable has this file; the test programs link the libraries directly.

#include <dlfcn.h>
#include <qrencode.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A shared library, opened when first asked for (the function-local statics below are made
// once, safely across threads). A library that can't be loaded ends the process with the
// loader's message, as a missing library at start would.
class Library {
  public:
    explicit Library(const char* file) : handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_)
            fail();
    }

    template <class F>
    F* function(const char* name) const {
        void* f = ::dlsym(handle_, name);
        if (!f)
            fail();
        return reinterpret_cast<F*>(f);
    }

  private:
    [[noreturn]] static void fail() {
        std::fprintf(stderr, "kestrin: %s\n", ::dlerror());
        std::abort();
    }

    void* handle_;
};

// The sonames of the Debian 12 packages the tool is built against.
Library& zip_library() {
    static Library lib("libzip.so.4");
    return lib;
}
Library& qrencode_library() {
    static Library lib("libqrencode.so.4");
    return lib;
}

} // namespace

// The real `fn` of `library`, looked up once. Static initialisation is thread-safe, so calls from
// several threads at once look it up once too.
#define REAL(library, fn)                                                                                    \
    ([] {                                                                                                    \
        static auto* const real = library().function<decltype(::fn)>(#fn);                                   \
        return real;                                                                                         \
    }())

extern "C" {

zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
    return REAL(zip_library, zip_open_from_source)(source, flags, error);
}
void zip_discard(zip_t* archive) { REAL(zip_library, zip_discard)(archive); }
const char* zip_strerror(zip_t* archive) { return REAL(zip_library, zip_strerror)(archive); }
zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
    return REAL(zip_library, zip_get_num_entries)(archive, flags);
}
const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    return REAL(zip_library, zip_get_name)(archive, index, flags);
}
void zip_stat_init(zip_stat_t* stat) { REAL(zip_library, zip_stat_init)(stat); }
int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
    return REAL(zip_library, zip_stat_index)(archive, index, flags, stat);
}
zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    return REAL(zip_library, zip_fopen_index)(archive, index, flags);
}
zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t size) {
    return REAL(zip_library, zip_fread)(file, buffer, size);
}
int zip_fclose(zip_file_t* file) { return REAL(zip_library, zip_fclose)(file); }
const char* zip_file_strerror(zip_file_t* file) { return REAL(zip_library, zip_file_strerror)(file); }
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t size, int free_when_done,
                                       zip_error_t* error) {
    return REAL(zip_library, zip_source_buffer_create)(data, size, free_when_done, error);
}
void zip_source_free(zip_source_t* source) { REAL(zip_library, zip_source_free)(source); }
void zip_error_init(zip_error_t* error) { REAL(zip_library, zip_error_init)(error); }
void zip_error_fini(zip_error_t* error) { REAL(zip_library, zip_error_fini)(error); }
const char* zip_error_strerror(zip_error_t* error) { return REAL(zip_library, zip_error_strerror)(error); }

QRcode* QRcode_encodeString(const char* string, int version, QRecLevel level, QRencodeMode hint,
                            int casesensitive) {
    return REAL(qrencode_library, QRcode_encodeString)(string, version, level, hint, casesensitive);
}
void QRcode_free(QRcode* code) { REAL(qrencode_library, QRcode_free)(code); }

} // extern "C"
