// noti_forwarder: the forwarders that carry the platform's events to an
// account's notification channels (e-mail, Slack, Teams, webhooks and
// ServiceNow). The account service runs the e-mail kind; gateways run the
// other four from the gateway messages the service sends them. Nothing here
// reads the account store: the service hands in the stored settings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/types/event_types.h"

namespace morvelin::noti_forwarder {

// The interface every forwarder kind implements. A forwarder is built for one
// delivery and dropped after it; one task uses it at a time.
class NotiForwarderI {
 public:
  virtual ~NotiForwarderI() = default;
  // The kind text: "email", "slack", "teams", "webhook" or "servicenow".
  virtual std::string GetType() const = 0;
  // Delivers one event. The kinds that post to an HTTP endpoint return what
  // the endpoint replied; the e-mail kind returns an empty value.
  virtual Result<Any> Send(const duz::SingleEventData& data) = 0;
  // Delivers several events for one forwarder.
  virtual Result<Any> SendBulk(const duz::BulkEventsData& data) = 0;
};

// ---- the process-wide e-mail notifier ----

struct EmailUser {
  std::string Name;
  std::string Email;
};

struct InlineImage {
  std::string ContentID;
  std::string ContentType;
  std::string Filename;
  std::string Data;
};

// One e-mail for one recipient, ready for the mail transport.
struct GeneralMessage {
  std::string Body;
  EmailUser To;
  std::string Subject;
  std::string SenderName;
  std::vector<InlineImage> InlineImages;
};

// The mail transport of the process. The hosting service sets it at start;
// it must accept calls from several tasks at once and reports nothing back.
class NotifierI {
 public:
  virtual ~NotifierI() = default;
  virtual void SendMessageToUser(const GeneralMessage& message) = 0;
};

// Sets (or, with nullptr, clears) the process-wide notifier.
void SetEmailNotifier(std::shared_ptr<NotifierI> notifier);
std::shared_ptr<NotifierI> EmailNotifier();

// ---- the console link of e-mails ----

// Sets the console URL of the service configuration ("" when unset).
void SetConsoleURL(std::string url);
std::string ConsoleURL();
// The link to the console's event page: the console URL with its path
// replaced by "/events" when it parses as a URL, else the text with
// "/events" appended.
std::string GetUiPath();

// ---- creation by kind ----

// Builds the forwarder of `kind` (compared exactly) from its stored public
// and secret settings. An unknown kind fails with "Specified forwarder of
// type %v is not supported"; a failing constructor with "Error while creating
// forwarder %v. Error: %v".
Result<std::unique_ptr<NotiForwarderI>> CreateNotiForwarderByType(
    std::string_view kind, const std::optional<types::NotiForwarderPublicDetailsInput>& publicDetails,
    const std::optional<types::NotiForwarderDetailsInput>& secretDetails);

// The constructors of the five kinds, each in its own folder. An absent
// record is passed on as absent; each kind fails with its own "details
// missing" message.
namespace email {
Result<std::unique_ptr<NotiForwarderI>> NewForwarder(
    const std::string& uiPath, const std::optional<types::EmailNotiForwarderPublicDetails>& details,
    std::shared_ptr<NotifierI> notifier);
}  // namespace email
namespace slack {
Result<std::unique_ptr<NotiForwarderI>> NewSlackForwarder(
    const std::optional<types::SlackNotiForwarderPublicDetails>& publicDetails,
    const std::optional<types::SlackNotiForwarderDetails>& details);
}  // namespace slack
namespace teams {
Result<std::unique_ptr<NotiForwarderI>> NewTeamsForwarder(
    const std::optional<types::TeamsNotiForwarderPublicDetails>& publicDetails,
    const std::optional<types::TeamsNotiForwarderDetails>& details);
}  // namespace teams
namespace webhook {
Result<std::unique_ptr<NotiForwarderI>> NewWebhookForwarder(
    const std::optional<types::WebHookNotiForwarderPublicDetails>& publicDetails,
    const std::optional<types::WebhookNotiForwarderDetails>& details);
}  // namespace webhook
namespace servicenow {
Result<std::unique_ptr<NotiForwarderI>> NewServiceNowForwarder(
    const std::optional<types::ServiceNowNotiForwarderPublicDetails>& publicDetails,
    const std::optional<types::ServiceNowNotiForwarderDetails>& details);
}  // namespace servicenow

}  // namespace morvelin::noti_forwarder
