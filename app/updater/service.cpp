/*
 * Runs the background update loop and answers the calls made on it from outside. A detached thread
 * sleeps, fetches the manifest, decides, downloads and stages, and publishes each outcome in a
 * Shared object with separate mutexes for status, staged bundle, restart slot, flags and listener.
 * A restart goes through the slot: request_restart files it, the thread prepares it,
 * take_restart_request collects the answer. Where the status and restart locks are held together,
 * status is taken first. A staged update not restarted into is left to install_at_quit.
 */
#include "app/updater/service.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <thread>

#include "app/updater/build.hpp"
#include "app/updater/error.hpp"
#include "app/updater/platform/bundle.hpp"
#include "app/updater/platform/swap.hpp"
#include "app/updater/rollout.hpp"
#include "app/updater/transport/download.hpp"
#include "app/updater/url.hpp"
#include "base/utf8.hpp"
#include "core/home.hpp"

namespace kestrin_desktop::updater {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string_view status_name(Status::Kind kind) {
    switch (kind) {
    case Status::Kind::Off:
        return "off";
    case Status::Kind::Checking:
        return "checking";
    case Status::Kind::UpToDate:
        return "up_to_date";
    case Status::Kind::Failed:
        return "failed";
    case Status::Kind::Downloading:
        return "downloading";
    case Status::Kind::Ready:
        return "ready";
    case Status::Kind::Available:
        return "available";
    }
    return "off";
}

namespace {

class SteadyClock final : public Clock {
  public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    TimePoint deadline) override {
        cv.wait_until(lock, deadline);
    }
};

base::Result<void> spawn_thread(std::function<void()> body) {
    try {
        // Linux allows thread names of 15 characters plus the terminator, which this name fills
        // exactly.
        std::thread thread([body = std::move(body)] {
            ::pthread_setname_np(::pthread_self(), "kestrin-updater");
            body();
        });
        // Never joined: the process may end while the thread waits on the network.
        thread.detach();
        return base::ok();
    } catch (const std::system_error& e) {
        return base::Error::from_io_error(e.code().value());
    }
}

} // namespace

std::shared_ptr<Clock> system_clock() { return std::make_shared<SteadyClock>(); }

std::string ServiceConfig::manifest_url() const {
    return base_url + "/" + std::string(build.app) + "/" + std::string(build.artifact) + "/" +
           std::string(build.channel) + ".json";
}

std::string ServiceConfig::user_agent() const {
    return "kestrin/" + std::string(build.channel) + "/" + std::string(build.version);
}

// The environment value counts only if it is valid UTF-8 and starts with the https scheme;
// otherwise the built-in endpoint is used. Trailing slashes go because manifest_url adds its own.
std::string release_base_url(const transport::EnvLookup& env) {
    auto v = env("KESTRIN_RELEASE_BASE_URL");
    std::string base = v && base::utf8::is_valid(*v) && v->starts_with("https://")
                           ? *v
                           : std::string(build::RELEASE_ENDPOINT);
    while (base.ends_with('/'))
        base.pop_back();
    return base;
}

ServiceConfig default_config() {
    // The thread may still be inside a TLS exchange when the process exits, so OpenSSL must not
    // tear itself down at exit; the first initialisation decides that.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    ServiceConfig c;
    c.trusted = platform::release_keys();
    c.bundle = platform::running_bundle();
    c.install_kind = install_kind_of(c.bundle);
    c.not_installed = not_installed_note("/proc/self/exe");
    c.updates_dir = kestrin_core::default_home() / "updates";
    c.base_url = release_base_url(c.transport.env);
    c.clock = system_clock();
    c.fetch = [](transport::ManifestCache& cache, std::string_view url, std::string_view agent,
                 std::chrono::milliseconds limit, const transport::Config& config) {
        return transport::fetch_manifest(cache, url, agent, limit, config);
    };
    c.rollout = [](const fs::path& updates) { return rollout_number(updates); };
    c.download = [](std::string_view url, std::string_view agent, const Target& target,
                    const fs::path& updates, const transport::Config& config) {
        return transport::download(url, agent, target, updates, config);
    };
    c.clear_downloads = [](const fs::path& updates, std::optional<std::string_view> keep) {
        transport::clear_old_downloads(updates, keep);
    };
    c.stage = [](const fs::path& archive, std::string_view version,
                 const ServiceConfig& config) -> base::Result<platform::StagedBundle> {
        if (!config.bundle)
            return base::Error::invalid_params("Kestrin is not running from Kestrin.app");
        return platform::stage(archive, version, *config.bundle, config.trusted, {}, config.build.version);
    };
    c.swap = [](const platform::StagedBundle& s) { return platform::swap_in(s); };
    c.restart = [](const platform::StagedBundle& s) { return platform::restart_into(s); };
    c.spawn = spawn_thread;
    return c;
}

// Waits until the time is up, a wake or a stop, and returns true only for stop. A wake set before
// the call ends it at once; it is consumed here, while stop_ stays set, so later sleeps return
// true immediately.
bool Shared::sleep(std::chrono::seconds seconds) {
    auto& clock = *config_.clock;
    auto deadline = clock.now() + seconds;
    clock.sleeping(seconds);
    std::unique_lock lock(flags_mutex_);
    while (!wake_ && !stop_) {
        if (clock.now() >= deadline)
            break;
        clock.wait_until(flags_cv_, lock, deadline);
    }
    wake_ = false;
    return stop_;
}

bool Shared::wake_pending() {
    std::lock_guard lock(flags_mutex_);
    return wake_;
}

void Shared::on_status_change(std::function<void()> listener) {
    std::lock_guard lock(listener_mutex_);
    listener_ = std::move(listener);
}

void Shared::status_changed() {
    std::function<void()> listener;
    {
        // The listener is copied and called outside the lock, so it may itself call
        // on_status_change without deadlock.
        std::lock_guard lock(listener_mutex_);
        listener = listener_;
    }
    if (listener)
        listener();
}

void Shared::notify(bool stop) {
    {
        // Setting the flag under the mutex keeps a sleeper from missing it between its test and
        // its wait.
        std::lock_guard lock(flags_mutex_);
        (stop ? stop_ : wake_) = true;
    }
    flags_cv_.notify_all();
}

// The updater thread's body and its passes.
class Thread {
  public:
    explicit Thread(std::shared_ptr<Shared> shared) : shared_(std::move(shared)), s_(*shared_) {}

    // Each round takes a snapshot of the restart request, runs one pass, publishes its result,
    // then sleeps. The first 10 seconds' delay can be cut short by check_now. The loop ends on
    // stop or once a restart is prepared.
    void run() {
        if (s_.sleep(10s))
            return;
        while (true) {
            bool restart_asked;
            {
                // Read once per round: a request filed during the pass is left for the next, which
                // its wake starts without delay.
                std::lock_guard lock(s_.restart_mutex_);
                restart_asked = s_.restart_.kind == RestartSlot::Kind::Requested;
            }
            auto before = staged();
            {
                std::lock_guard lock(s_.status_mutex_);
                // A staged update stays offered as Ready while a newer one is looked for.
                if (s_.status_.kind != Status::Kind::Ready)
                    s_.status_ = Status::checking();
            }
            s_.status_changed();
            auto result = pass(restart_asked ? 15s : 60s, before, restart_asked);
            std::chrono::seconds wait;
            Status next;
            if (result) {
                failures_ = 0;
                wait = 600s;
                next = std::move(*result);
            } else {
                // A download ended by stop is no failure worth a line.
                if (!s_.cancel_.load())
                    print_line("the update check failed: " + result.error().message);
                // failures_ stops at 8, which keeps the shift small. The waits are 120, 240, 480,
                // 960 and 1920 seconds, then 3600, since 60 << 6 is already 3840.
                failures_ = std::min(failures_, 7) + 1;
                wait = std::min(std::chrono::seconds(60 << failures_), std::chrono::seconds(3600));
                auto now = staged();
                next = now ? Status::ready(now->version) : Status::failed();
            }
            if (restart_asked) {
                // The restart is tried even when the pass failed, since a bundle staged earlier
                // may serve.
                const bool prepared = prepare_restart(std::move(next));
                s_.status_changed();
                if (prepared)
                    return;
            } else {
                {
                    std::lock_guard status_lock(s_.status_mutex_);
                    std::lock_guard restart_lock(s_.restart_mutex_);
                    // A restart asked meanwhile shows Checking until the next pass prepares it.
                    if (s_.restart_.kind != RestartSlot::Kind::Requested)
                        s_.status_ = std::move(next);
                }
                s_.status_changed();
            }
            if (s_.sleep(wait))
                return;
        }
    }

  private:
    std::optional<Staged> staged() {
        std::lock_guard lock(s_.staged_mutex_);
        return s_.staged_;
    }

    void set_status(Status status) {
        {
            std::lock_guard lock(s_.status_mutex_);
            s_.status_ = std::move(status);
        }
        s_.status_changed();
    }

    // One check, from manifest to staged bundle. The returned Status is published by run, and an
    // error leaves staged_ as it was. before is the bundle staged when the round began.
    base::Result<Status> pass(std::chrono::milliseconds limit, const std::optional<Staged>& before,
                              bool restart_asked) {
        const auto& c = s_.config_;
        std::error_code ec;
        fs::create_directories(c.updates_dir, ec);
        if (ec)
            return base::Error::io("could not make " + c.updates_dir.string() + ": " + ec.message());
        // create_directories leaves an existing folder's mode alone, so 0700 is set on every pass.
        if (::chmod(c.updates_dir.c_str(), 0700) != 0)
            return os_error("could not make " + c.updates_dir.string() + " private", errno);
        auto agent = c.user_agent();
        auto manifest_url = c.manifest_url();
        auto text = TRY(c.fetch(cache_, manifest_url, agent, limit, c.transport));
        auto rollout = TRY(c.rollout(c.updates_dir));
        auto decision = decide(text, c.build, rollout);
        // decide yields either a Verdict, meaning nothing to install, or an Offer. A hard verdict
        // is an error and so lengthens the wait; any other keeps a staged bundle on offer or
        // reports up to date.
        if (auto verdict = std::get_if<Verdict>(&decision)) {
            if (is_hard(*verdict))
                return base::Error::invalid_params("the update manifest was rejected: " +
                                                   std::string(verdict_text(*verdict)));
            if (before)
                return Status::ready(before->version);
            c.clear_downloads(c.updates_dir, std::nullopt);
            return Status::up_to_date(std::string(c.build.version));
        }
        const auto& offer = std::get<Offer>(decision);
        // The same archive hash means this offer is already staged; without this test each pass
        // would stage it again.
        if (before && before->sha256 == offer.target.sha256)
            return Status::ready(before->version);
        if (c.install_kind == InstallKind::ManualOnly)
            return Status::available(offer.version, manual_download_url(text, manifest_url));
        auto url = resolve_url(manifest_url, offer.target.url);
        if (!url)
            return base::Error::invalid_params("the update URL " + printable(redact_url(offer.target.url)) +
                                               " is not usable");
        // With an older bundle staged and no restart asked, Ready stays up during the download.
        if (!before || restart_asked)
            set_status(Status::downloading());
        c.clear_downloads(c.updates_dir, offer.target.sha256);
        auto archive = TRY(c.download(*url, agent, offer.target, c.updates_dir, c.transport));
        auto bundle = c.stage(archive, offer.version, c);
        if (!bundle)
            return with_context("could not stage Kestrin " + printable(offer.version), bundle.error());
        {
            // Replaced only after staging succeeded, so a failed newer update leaves the older one
            // on offer.
            std::lock_guard lock(s_.staged_mutex_);
            s_.staged_ = Staged{std::move(*bundle), offer.target.sha256, offer.version};
        }
        return Status::ready(offer.version);
    }

    // Swaps the staged update in and starts the relaunch script; true once the program should
    // end. The status lock is held throughout, so the banner never shows a half-done restart.
    bool prepare_restart(Status computed) {
        std::lock_guard status_lock(s_.status_mutex_);
        // Read afresh because the pass may have just replaced the bundle. staged() locks
        // staged_mutex_ while the status lock is held, so code holding staged_mutex_ must not ask
        // for the status lock.
        auto now = staged();
        std::optional<std::string> message;
        if (!now) {
            message = "no update is ready";
        } else if (auto r = s_.config_.restart(now->bundle); !r) {
            message = r.error().message;
        } else {
            s_.installed_ = true;
        }
        if (message)
            print_line("could not restart into the update: " + *message);
        s_.status_ = now ? Status::ready(now->version) : std::move(computed);
        std::lock_guard restart_lock(s_.restart_mutex_);
        s_.restart_ = message ? RestartSlot{RestartSlot::Kind::Refused, *message}
                              : RestartSlot{RestartSlot::Kind::Prepared, {}};
        return !message;
    }

    std::shared_ptr<Shared> shared_; // keeps the state alive as long as the thread runs
    Shared& s_;
    int failures_ = 0;
    transport::ManifestCache cache_;
};

std::shared_ptr<Shared> start_with(ServiceConfig config, const transport::EnvLookup& env) {
    auto shared = std::make_shared<Shared>(std::move(config));
    // The transport gets a pointer into the same Shared object, so that stop can reach a running
    // download; Shared must therefore stay at one address.
    shared->config_.transport.cancel = &shared->cancel_;
    auto disabled = env("KESTRIN_DISABLE_UPDATES");
    // Only the exact value 1 disables updates. Then, or without a bundle, no thread starts and the
    // status stays Off.
    if (shared->config_.install_kind == InstallKind::NotBundled || (disabled && *disabled == "1")) {
        if (!(disabled && *disabled == "1") && shared->config_.not_installed)
            print_line(*shared->config_.not_installed);
        shared->status_ = Status::off();
        return shared;
    }
    shared->status_ = Status::checking();
    // The lambda's copy of shared keeps the state alive for the detached thread after the caller
    // lets go.
    auto spawned = shared->config_.spawn([shared] { Thread(shared).run(); });
    if (!spawned) {
        print_line("could not start the updater: " + spawned.error().message);
        std::lock_guard lock(shared->status_mutex_);
        shared->status_ = Status::failed();
    }
    return shared;
}

std::shared_ptr<Shared> start() { return start_with(default_config(), transport::process_env()); }

Status status(const Shared& shared) {
    std::lock_guard lock(shared.status_mutex_);
    return shared.status_;
}

// Off has no thread to wake, and a running download is left alone. A Ready status is kept, though
// the thread is still woken.
void check_now(Shared& shared) {
    {
        std::lock_guard lock(shared.status_mutex_);
        auto kind = shared.status_.kind;
        if (kind == Status::Kind::Off || kind == Status::Kind::Downloading)
            return;
        if (kind != Status::Kind::Ready)
            shared.status_ = Status::checking();
    }
    shared.notify(false);
}

// Repeating a request has no further effect: while one is pending, prepared or installed, it
// returns success without filing another. Otherwise the status must be Ready. Success means only
// that the request was accepted; the outcome comes from take_restart_request.
base::Result<void> request_restart(Shared& shared) {
    if (shared.installed_.load())
        return base::ok();
    {
        std::lock_guard status_lock(shared.status_mutex_);
        std::lock_guard restart_lock(shared.restart_mutex_);
        auto slot = shared.restart_.kind;
        if (slot == RestartSlot::Kind::Requested || slot == RestartSlot::Kind::Prepared)
            return base::ok();
        if (shared.status_.kind != Status::Kind::Ready)
            return base::Error::invalid_params("no update is ready");
        // Status changes along with the slot, under both locks, so run cannot overwrite Checking
        // between the two.
        shared.restart_ = {RestartSlot::Kind::Requested, {}};
        shared.status_ = Status::checking();
    }
    shared.notify(false);
    return base::ok();
}

// The bool tells whether an answer is there, the error why a restart was refused. An answer is
// handed out once, as taking it resets the slot; Idle and Requested give false and stay.
std::pair<bool, std::optional<base::Error>> take_restart_request(Shared& shared) {
    std::lock_guard lock(shared.restart_mutex_);
    switch (shared.restart_.kind) {
    case RestartSlot::Kind::Idle:
    case RestartSlot::Kind::Requested:
        return {false, std::nullopt};
    case RestartSlot::Kind::Prepared:
        shared.restart_ = {};
        return {true, std::nullopt};
    case RestartSlot::Kind::Refused: {
        auto error = base::Error::invalid_params(std::move(shared.restart_.message));
        shared.restart_ = {};
        return {true, std::move(error)};
    }
    }
    return {false, std::nullopt};
}

void stop(Shared& shared) {
    // cancel_ is for a transfer in progress, the notify for a sleep; the thread may be in either.
    shared.cancel_ = true;
    shared.notify(true);
}

void install_at_quit(Shared& shared) {
    // After a prepared restart the swap is done and the staging folder holds the old build, so it
    // must not be swapped again.
    if (shared.installed_.load())
        return;
    // The lock is held through the swap, so the thread cannot replace staged_ meanwhile.
    std::lock_guard lock(shared.staged_mutex_);
    if (!shared.staged_)
        return;
    if (auto swapped = shared.config_.swap(shared.staged_->bundle); !swapped)
        print_line("could not install the update at quit: " + swapped.error().message);
    shared.installed_ = true;
}

} // namespace kestrin_desktop::updater
