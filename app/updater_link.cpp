/*
 * Lets the application state talk to the updater service through its own interface. ServiceLink
 * shares ownership of the service's data, so that data lives at least as long as the link. Calls
 * go to the updater's free functions, and errors and statuses come back as plain text and the
 * state's own types.
 */
#include "app/updater_link.hpp"

namespace kestrin_desktop {

namespace {

class ServiceLink final : public state::UpdaterLink {
  public:
    explicit ServiceLink(std::shared_ptr<updater::Shared> service) : service_(std::move(service)) {}

    std::pair<bool, std::optional<std::string>> take_restart_request() override {
        // The flag is passed on even when there is a failure, so the caller gets both.
        auto [asked, failure] = updater::take_restart_request(*service_);
        if (failure)
            return {asked, failure->message};
        return {asked, std::nullopt};
    }

    std::optional<std::string> request_restart() override {
        // The sense turns round here: no value means the request was accepted, and a text says why
        // it wasn't.
        if (auto asked = updater::request_restart(*service_); !asked)
            return asked.error().message;
        return std::nullopt;
    }

    bool update_waiting() override {
        // Read once, so both comparisons look at the same status.
        const auto kind = updater::status(*service_).kind;
        return kind == updater::Status::Kind::Ready || kind == updater::Status::Kind::Available;
    }

    state::UpdateStatus status() override {
        // One copy supplies the kind, version and URL, so the three belong to the same reading.
        const updater::Status s = updater::status(*service_);
        using From = updater::Status::Kind;
        using To = state::UpdateStatus::Kind;
        // The switch has no default, so compilers that warn about unhandled enumerators can point
        // out a newly added kind; a value without a case is shown as Off.
        To kind = To::Off;
        switch (s.kind) {
        case From::Off:
            kind = To::Off;
            break;
        case From::Checking:
            kind = To::Checking;
            break;
        case From::UpToDate:
            kind = To::UpToDate;
            break;
        case From::Failed:
            kind = To::Failed;
            break;
        case From::Downloading:
            kind = To::Downloading;
            break;
        case From::Ready:
            kind = To::Ready;
            break;
        case From::Available:
            kind = To::Available;
            break;
        }
        return {kind, s.version, s.url};
    }

  private:
    std::shared_ptr<updater::Shared> service_;
};

} // namespace

std::shared_ptr<state::UpdaterLink> updater_link(std::shared_ptr<updater::Shared> service) {
    return std::make_shared<ServiceLink>(std::move(service));
}

} // namespace kestrin_desktop
