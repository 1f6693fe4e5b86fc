// release-tool: makes release bundles.
//   release-tool keygen SECRET_FILE         writes a new secret key, prints its public key
//   release-tool sign CONTENTS SECRET_FILE VERSION [IDENTIFIER]
//                                           lists and signs a bundle's Contents folder
//   release-tool pack BUNDLE ARCHIVE        zips a signed bundle; prints its size and SHA-256

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "app/updater/build.hpp"
#include "app/updater/platform/pack.hpp"
#include "app/updater/transport/download.hpp"
#include "app/updater/transport/sha256.hpp"
#include "base/fd.hpp"
#include "base/hex.hpp"
#include "base/replace_file.hpp"
#include "core/json/write.hpp"

namespace lx = kestrin_desktop::updater::platform;
namespace fs = std::filesystem;

namespace {

int fail(const std::string& message) {
    std::cerr << "release-tool: " << message << "\n";
    return 1;
}

int usage() {
    return fail("usage: release-tool keygen SECRET_FILE | sign CONTENTS SECRET_FILE VERSION [IDENTIFIER] | "
                "pack BUNDLE ARCHIVE");
}

int keygen(const fs::path& secret_file) {
    auto pair = lx::generate_key_pair();
    // O_EXCL makes the open fail when the file already exists, so an existing secret key can't be
    // overwritten, and mode 0600 keeps the new file to its owner.
    base::Fd fd(::open(secret_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid())
        return fail("could not create " + secret_file.string());
    std::string line(pair.secret_hex.view());
    line += '\n';
    const int err = base::write_all(fd.get(), line);
    // Wiped before the result is looked at, so the plain copy of the key is gone on the failure
    // path too.
    base::wipe_bytes(line.data(), line.size());
    // A write error can surface as late as close, so its result counts as well. The descriptor is
    // released first, which leaves this call as the one that closes it.
    if (err != 0 || ::close(fd.release()) != 0)
        return fail("could not write " + secret_file.string());
    std::cout << base::encode_hex(pair.public_key.bytes) << "\n";
    return 0;
}

int sign(const fs::path& contents, const fs::path& secret_file, std::string_view version,
         std::string_view identifier) {
    std::ifstream in(secret_file);
    std::string secret;
    // One line is read, without its newline, which matches what keygen writes.
    std::getline(in, secret);
    // The key has to be built before the next line wipes the string it comes from.
    base::SecretString key(secret);
    base::wipe_bytes(secret.data(), secret.size());
    // The listing comes first because the signature is made over it; if it fails, no signature is
    // written.
    auto manifest = lx::list_tree(contents, identifier, version);
    if (!manifest)
        return fail(manifest.error().message);
    if (auto written = lx::write_signature(contents, *manifest, key.view()); !written)
        return fail(written.error().message);
    return 0;
}

int pack(const fs::path& bundle, const fs::path& archive) {
    if (auto packed = lx::pack(bundle, archive); !packed)
        return fail(packed.error().message);
    // Size and hash are taken from the archive as read back from disk, not from what the packer
    // meant to write. The whole file is held in memory for this.
    std::ifstream in(archive, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    kestrin_desktop::updater::transport::Sha256 sha;
    sha.update(bytes);
    std::string out;
    kestrin_core::json::Writer w(out);
    w.begin_object();
    w.member("path", archive.string());
    w.member("sha256", sha.hex());
    w.member("size", bytes.size());
    w.end_object();
    std::cout << out << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    std::string_view command = argv[1];
    if (command == "keygen" && argc == 3)
        return keygen(argv[2]);
    // Five arguments, counting the program's name, mean no identifier was given, so the build's
    // own is used; a sixth replaces it.
    if (command == "sign" && (argc == 5 || argc == 6))
        return sign(argv[2], argv[3], argv[4],
                    argc == 6 ? argv[5] : kestrin_desktop::updater::build::BUNDLE_IDENTIFIER);
    if (command == "pack" && argc == 4)
        return pack(argv[2], argv[3]);
    // Each command needs its exact argument count, so a missing or extra operand ends here with
    // status 1.
    return usage();
}
