// Creation of a forwarder by kind, the process-wide notifier and the
// console link of e-mails.
#include "noti_forwarder/noti_forwarder.h"

#include <mutex>

#include "core/url.h"

namespace morvelin::noti_forwarder {

namespace {

// Guards both slots below. As function-local statics they are built on first use, so a call made
// during another file's static initialisation still finds them constructed.
std::mutex& SettingsMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<NotifierI>& NotifierSlot() {
  static std::shared_ptr<NotifierI> notifier;
  return notifier;
}
std::string& ConsoleURLSlot() {
  static std::string url;
  return url;
}

}  // namespace

void SetEmailNotifier(std::shared_ptr<NotifierI> notifier) {
  std::lock_guard lock(SettingsMutex());
  // A replaced notifier whose last reference was this slot is destroyed here, under the lock; its
  // destructor must not call back into these functions, since the mutex is not recursive.
  NotifierSlot() = std::move(notifier);
}

std::shared_ptr<NotifierI> EmailNotifier() {
  std::lock_guard lock(SettingsMutex());
  // The returned copy shares ownership, so a caller's notifier outlives a later SetEmailNotifier.
  return NotifierSlot();
}

void SetConsoleURL(std::string url) {
  std::lock_guard lock(SettingsMutex());
  ConsoleURLSlot() = std::move(url);
}

std::string ConsoleURL() {
  std::lock_guard lock(SettingsMutex());
  return ConsoleURLSlot();
}

std::string GetUiPath() {
  const std::string console = ConsoleURL();
  auto u = URL::Parse(console);
  if (!u) return console + "/events";
  u->Path = "/events";
  // Cleared together with the change of Path, so that no encoded form of the old path stays beside
  // the new one.
  u->RawPath.clear();
  return u->String();
}

Result<std::unique_ptr<NotiForwarderI>> CreateNotiForwarderByType(
    std::string_view kind, const std::optional<types::NotiForwarderPublicDetailsInput>& publicDetails,
    const std::optional<types::NotiForwarderDetailsInput>& secretDetails) {
  // Placeholder error: a known kind overwrites it, and an unknown one returns before it is read.
  Result<std::unique_ptr<NotiForwarderI>> made = std::unexpected(Error(""));
  // Takes a pointer to member and copies that kind's record. A missing outer record and a missing
  // inner one both come out as nullopt, so the constructors need to handle one form of absence.
  const auto pub = [&]<class T>(std::optional<T> types::NotiForwarderPublicDetailsInput::* member) {
    return publicDetails ? (*publicDetails).*member : std::optional<T>{};
  };
  const auto sec = [&]<class T>(std::optional<T> types::NotiForwarderDetailsInput::* member) {
    return secretDetails ? (*secretDetails).*member : std::optional<T>{};
  };
  if (kind == "email") {
    const auto details = pub(&types::NotiForwarderPublicDetailsInput::EmailNotiForwarderPublicDetails);
    // Absent details also take the GetUiPath branch; the e-mail constructor then reports them
    // missing.
    const std::string link = details && !details->OverrideURL.empty() ? details->OverrideURL : GetUiPath();
    // The notifier is read at creation, so a later SetEmailNotifier does not reach a forwarder
    // already built.
    made = email::NewForwarder(link, details, EmailNotifier());
  } else if (kind == "slack") {
    made = slack::NewSlackForwarder(pub(&types::NotiForwarderPublicDetailsInput::SlackPublicDetails),
                                    sec(&types::NotiForwarderDetailsInput::SlackDetails));
  } else if (kind == "teams") {
    made = teams::NewTeamsForwarder(pub(&types::NotiForwarderPublicDetailsInput::TeamsPublicDetails),
                                    sec(&types::NotiForwarderDetailsInput::TeamsDetails));
  } else if (kind == "webhook") {
    made = webhook::NewWebhookForwarder(pub(&types::NotiForwarderPublicDetailsInput::WebhookPublicDetails),
                                        sec(&types::NotiForwarderDetailsInput::WebhookDetails));
  } else if (kind == "servicenow") {
    made = servicenow::NewServiceNowForwarder(
        pub(&types::NotiForwarderPublicDetailsInput::ServiceNowNotiForwarderPublicDetails),
        sec(&types::NotiForwarderDetailsInput::ServiceNowNotiForwarderDetails));
  } else {
    return std::unexpected(Errorf("Specified forwarder of type {} is not supported", kind));
  }
  // The unknown-kind error returned above does not get this prefix.
  if (!made) return std::unexpected(Errorf("Error while creating forwarder {}. Error: {}", kind, made.error().Message()));
  return made;
}

}  // namespace morvelin::noti_forwarder
