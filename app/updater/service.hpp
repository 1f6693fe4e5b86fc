#pragma once
// The update service the desktop program's shell drives: a background thread that checks the
// release manifest, downloads and stages what it offers, and publishes a status for the
// banner; the restart hand-over between the UI thread and that thread; and the swap at quit.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/updater/decide.hpp"
#include "app/updater/install.hpp"
#include "app/updater/platform/stage.hpp"
#include "app/updater/transport/client.hpp"
#include "app/updater/transport/fetch_manifest.hpp"
#include "base/result.hpp"

namespace kestrin_desktop::updater {

// What the banner shows. `version` is the running version for UpToDate and the offered one
// for Ready and Available; `url` is Available's download page.
struct Status {
    enum class Kind : std::uint8_t { Off, Checking, UpToDate, Failed, Downloading, Ready, Available };
    Kind kind = Kind::Off;
    std::string version;
    std::string url;

    static Status off() { return {Kind::Off, {}, {}}; }
    static Status checking() { return {Kind::Checking, {}, {}}; }
    static Status up_to_date(std::string running) { return {Kind::UpToDate, std::move(running), {}}; }
    static Status failed() { return {Kind::Failed, {}, {}}; }
    static Status downloading() { return {Kind::Downloading, {}, {}}; }
    static Status ready(std::string version) { return {Kind::Ready, std::move(version), {}}; }
    static Status available(std::string version, std::string url) {
        return {Kind::Available, std::move(version), std::move(url)};
    }
    bool operator==(const Status&) const = default;
};

// "off", "checking", "up_to_date", "failed", "downloading", "ready", "available".
std::string_view status_name(Status::Kind kind);

// A restart request on its way from the UI thread to the updater thread and back.
struct RestartSlot {
    enum class Kind : std::uint8_t { Idle, Requested, Prepared, Refused };
    Kind kind = Kind::Idle;
    std::string message; // why a Refused restart failed
};

// An unpacked, verified update beside the running bundle.
struct Staged {
    platform::StagedBundle bundle; // the staged app, the bundle it replaces, what was verified
    std::string sha256;            // of the archive it came from
    std::string version;
};

// The service's time: the monotonic clock and waits on it. Tests pass a clock they move.
class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    // Waits on `cv` until it is notified or `deadline` has passed (may return early).
    virtual void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            TimePoint deadline) = 0;
    // Told as each interruptible sleep of the service begins.
    virtual void sleeping(std::chrono::seconds) {}
};

// The steady clock itself.
std::shared_ptr<Clock> system_clock();

// Everything the service takes from outside: who this build is, what it trusts, where it
// keeps downloads, the clock, and each step of a pass that touches the network, the disk or
// other processes. `start` fills it from the build and the process; tests replace parts.
struct ServiceConfig {
    BuildIdentity build = this_build();
    std::vector<platform::PublicKey> trusted;
    transport::Config transport;
    std::optional<std::filesystem::path> bundle; // the running bundle, if any
    InstallKind install_kind = InstallKind::NotBundled;
    // Printed once when the service starts off for want of an installed tree (not_installed_note).
    std::optional<std::string> not_installed;
    std::filesystem::path updates_dir;
    std::string base_url; // without trailing "/"
    std::string manifest_url() const;
    std::string user_agent() const;
    std::shared_ptr<Clock> clock;

    std::function<base::Result<std::string>(transport::ManifestCache&, std::string_view url,
                                            std::string_view user_agent, std::chrono::milliseconds limit,
                                            const transport::Config&)>
        fetch;
    std::function<base::Result<unsigned>(const std::filesystem::path& updates_dir)> rollout;
    std::function<base::Result<std::filesystem::path>(std::string_view url, std::string_view user_agent,
                                                      const Target&, const std::filesystem::path& updates_dir,
                                                      const transport::Config&)>
        download;
    std::function<void(const std::filesystem::path& updates_dir, std::optional<std::string_view> keep)>
        clear_downloads;
    std::function<base::Result<platform::StagedBundle>(const std::filesystem::path& archive,
                                                       std::string_view version, const ServiceConfig&)>
        stage;
    std::function<base::Result<void>(const platform::StagedBundle&)> swap;
    std::function<base::Result<void>(const platform::StagedBundle&)> restart;
    // Runs the thread body on a new thread named "kestrin-updater", never joined.
    std::function<base::Result<void>(std::function<void()> body)> spawn;
};

// The base URL: KESTRIN_RELEASE_BASE_URL when it is valid text beginning "https://", else the
// built-in endpoint; trailing "/" removed.
std::string release_base_url(const transport::EnvLookup& env);

// The build's own configuration: the running bundle and its install kind, the updates folder
// in the default home, the release keys, the system clock, the real steps.
ServiceConfig default_config();

// State shared by the UI thread and the updater thread; each part behind its own mutex.
// Lock order where two are held: status, then staged, then restart.
class Shared {
  public:
    explicit Shared(ServiceConfig config) : config_(std::move(config)) {}

    // Sleeps up to `seconds` on the service's clock; wake or stop cut it short. Clears wake
    // and says whether stop is set.
    bool sleep(std::chrono::seconds seconds);

    const ServiceConfig& config() const { return config_; }

    // For tests: a wake is pending.
    bool wake_pending();

    // Called on the updater's thread each time it changed the status, outside the service's
    // locks: the window wakes and shows the new status.
    void on_status_change(std::function<void()> listener);

  private:
    friend std::shared_ptr<Shared> start_with(ServiceConfig config, const transport::EnvLookup& env);
    friend Status status(const Shared&);
    friend void check_now(Shared&);
    friend base::Result<void> request_restart(Shared&);
    friend std::pair<bool, std::optional<base::Error>> take_restart_request(Shared&);
    friend void stop(Shared&);
    friend void install_at_quit(Shared&);
    friend class Thread;

    void notify(bool stop);
    void status_changed();

    ServiceConfig config_;
    mutable std::mutex status_mutex_;
    Status status_;
    std::mutex flags_mutex_;
    std::condition_variable flags_cv_;
    bool wake_ = false;
    bool stop_ = false;
    std::mutex staged_mutex_;
    std::optional<Staged> staged_;
    std::atomic<bool> installed_ = false;
    std::mutex restart_mutex_;
    RestartSlot restart_;
    // Set by stop, so a download in progress ends at its next read.
    std::atomic<bool> cancel_ = false;
    std::mutex listener_mutex_;
    std::function<void()> listener_;
};

// Starts the service: Off without a thread when the program runs from no bundle or
// KESTRIN_DISABLE_UPDATES is exactly "1"; otherwise Checking, with the thread (Failed and a
// printed line when it can't be started).
std::shared_ptr<Shared> start();
std::shared_ptr<Shared> start_with(ServiceConfig config, const transport::EnvLookup& env);

Status status(const Shared& shared);
// "Check for Updates…": a pass at once, unless Off or Downloading; Ready stays shown.
void check_now(Shared& shared);
// "Restart to Update": fails with "no update is ready" unless the status is Ready.
base::Result<void> request_restart(Shared& shared);
// Polled every frame: (true, none) once a restart is prepared and the program should quit;
// (true, the reason) once it was refused; (false, none) otherwise.
std::pair<bool, std::optional<base::Error>> take_restart_request(Shared& shared);
// After the event loop: the thread ends at its next sleep; a download in progress ends.
void stop(Shared& shared);
// Right after stop: swaps in whatever is staged, once.
void install_at_quit(Shared& shared);

} // namespace kestrin_desktop::updater
