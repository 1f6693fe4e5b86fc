// System errors reach users as the system's description and " (os error N)", on every path a
// user can hit: reading an import, reaching the core, opening a home, the paired-device file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <functional>

#include "base/os_error.hpp"
#include "base/test_support/temp_dir.hpp"
#include "core/client.hpp"
#include "core/hub/host/devices.hpp"
#include "core/import/mochi/read.hpp"
#include "core/server/server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kestrin_core;

// Only whether it failed, and how.
template <class T>
Result<void> outcome(Result<T> r) {
    // The error passes on unchanged while a value is dropped, which lets calls with different
    // result types share the one signature of Case::run.
    if (!r.ok())
        return r.error();
    return {};
}

TEST(OsErrorText, NamesTheNumber) {
    // The numbers in the expected texts are those Linux gives these errors.
    EXPECT_EQ(base::os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(base::os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(Error::from_io_error(ENOTDIR), Error::io("Not a directory (os error 20)"));
}

TEST(OsErrorText, EveryPathAUserCanHitCarriesIt) {
    base::test_support::TempDir dir;
    // A plain file used as a folder makes the system answer ENOTDIR, which is how the case of a
    // home below a file fails.
    const fs::path file = dir.path / "plain-file";
    std::ofstream(file) << "x";
    const fs::path missing = dir.path / "missing";
    struct Case {
        std::string what;
        // The calls are stored and run only in the loop below, so each case does its own set-up
        // just before its call.
        std::function<Result<void>()> run;
        Error want;
    };
    // The import and the connection put what they tried before the system's text; the other two
    // give that text alone.
    const Case cases[] = {
        {"import of a missing file", [] { return outcome(import::mochi::read("/nonexistent/x.edn")); },
         Error::io("couldn't read /nonexistent/x.edn: No such file or directory (os error 2)")},
        {"connecting where no core runs", [&] { return outcome(client::Client::connect(missing)); },
         Error::new_with(base::Code::CoreUnavailable, "no core at " + (missing / "core.sock").string() +
                                                          ": No such file or directory (os error 2)")},
        {"a home below a file", [&] { return outcome(server::Server::bind(file / "home")); },
         Error::io("Not a directory (os error 20)")},
        {"a paired-device file that is a folder",
         [&] {
             // With a folder where the file should be, the path exists but can't be read as a
             // file, giving EISDIR, number 21.
             fs::create_directories(dir.path / "devices-home" / "devices.json");
             return outcome(hub::host::devices::Devices::load(dir.path / "devices-home"));
         },
         Error::io("Is a directory (os error 21)")},
    };
    for (const Case& c : cases) {
        auto got = c.run();
        ASSERT_FALSE(got.ok()) << c.what;
        // The whole error is compared, so a right message under a wrong code still fails.
        EXPECT_EQ(got.error(), c.want) << c.what;
    }
}

} // namespace
