#include "noti_forwarder/slack/slack.h"

#include "core/json.h"
#include "core/url.h"
#include "infra/http_ex/http_client.h"
#include "noti_forwarder/notisanitize/notisanitize.h"
#include "noti_forwarder/webpost/webpost.h"

namespace morvelin::noti_forwarder::slack {

namespace {

constexpr std::string_view kAuthorIcon = "https://console.morvelin.io/favicon.ico";

class SlackForwarder : public NotiForwarderI {
 public:
  SlackForwarder(types::SlackNotiForwarderPublicDetails pub, types::SlackNotiForwarderDetails details)
      : publicDetails_(std::move(pub)), details_(std::move(details)), client_(webpost::ClientSettings()) {}
  std::string GetType() const override { return "slack"; }
  Result<Any> Send(const duz::SingleEventData& data) override { return SendEvents({data.Event}); }
  Result<Any> SendBulk(const duz::BulkEventsData& data) override { return SendEvents(data.Events); }

 private:
  Result<Any> SendEvents(const std::vector<duz::EventForwardData>& events) {
    MORVELIN_TRY(body, BuildSlackMessageByEventType(events));
    MORVELIN_TRY(reply, webpost::Post(client_, details_.EndpointURL, std::move(body), {}, "slack webhook",
                                      webpost::Accept::Only200));
    return Any::Of(std::move(reply));
  }

  types::SlackNotiForwarderPublicDetails publicDetails_;
  types::SlackNotiForwarderDetails details_;
  http_ex::HttpClient client_;
};

std::string CodeField(std::string_view label, std::string_view value) {
  return fmt::format("*{}*: `{}`", label, value);
}

std::vector<Field> GetFields(const duz::EventForwardData& e) {
  std::vector<Field> fields{
      {.Value = CodeField("Item Name", e.ItemName)},
      {.Value = CodeField("Item Id", std::to_string(e.ItemId))},
      {.Value = CodeField("Item Type", e.ItemType)},
      {.Value = CodeField("Event Level", types::Capitalize(e.EventLevel))},
      {.Value = CodeField("Event Id", std::to_string(e.EventId))},
  };
  if (!e.Payload.IsNil()) {
    auto text = notisanitize::IndentPayload(notisanitize::SanitizeCommentForMrkdwn(e.Payload));
    if (text && *text != "{}") fields.push_back({.Title = "Payload", .Value = fmt::format("```{}```", *text)});
  }
  return fields;
}

}  // namespace

std::string ColorOfLevel(std::string_view level) {
  if (level == "info") return "#2EB67D";
  if (level == "error") return "#E01E5A";
  if (level == "warning") return "#ECB22E";
  return "#36C5F0";
}

Result<std::string> BuildSlackMessageByEventType(const std::vector<duz::EventForwardData>& events) {
  Message msg;
  for (const auto& e : events) {
    Attachment a;
    a.MrkdwnIn = {"text"};
    a.Color = ColorOfLevel(e.EventLevel);
    a.AuthorName = types::EventType(e.EventType).DisplayString();
    a.AuthorIcon = std::string(kAuthorIcon);
    a.Fields = GetFields(e);
    msg.Attachments.push_back(std::move(a));
  }
  auto text = json::Marshal(msg);
  if (!text) return Fail(Wrapf(text.error(), "failed to marshal events: {}"));
  return std::move(*text);
}

Result<void> ValidateConfig(const std::optional<types::SlackNotiForwarderPublicDetails>& publicDetails,
                            const std::optional<types::SlackNotiForwarderDetails>& details) {
  if (!publicDetails || !details) return Fail("slack Forwarder details missing");
  if (details->EndpointURL.empty()) return Fail("endpoint URL is required");
  if (auto u = URL::Parse(details->EndpointURL); !u) {
    return Fail(Wrapf(u.error(), "invalid endpoint URL provided: {}"));
  }
  return {};
}

Result<std::unique_ptr<NotiForwarderI>> NewSlackForwarder(
    const std::optional<types::SlackNotiForwarderPublicDetails>& publicDetails,
    const std::optional<types::SlackNotiForwarderDetails>& details) {
  MORVELIN_TRY_VOID(ValidateConfig(publicDetails, details));
  return std::unique_ptr<NotiForwarderI>(std::make_unique<SlackForwarder>(*publicDetails, *details));
}

}  // namespace morvelin::noti_forwarder::slack
