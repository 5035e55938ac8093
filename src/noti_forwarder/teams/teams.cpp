/*
 * Turns events into one Teams message with an Adaptive Card per event and posts it to the
 * configured webhook. The factory validates the details first and then builds a forwarder that
 * keeps its own copies of them and one HTTP client for all sends. Single and bulk sends both pass
 * a pointer to an event list to one private method, which builds the JSON and hands it to the
 * shared posting code. A card's payload is sanitised first, then indented, cut and fenced as the
 * last fact.
 */
#include "noti_forwarder/teams/teams.h"

#include "core/gofmt.h"
#include "core/json.h"
#include "core/url.h"
#include "infra/http_ex/http_client.h"
#include "noti_forwarder/notisanitize/notisanitize.h"
#include "noti_forwarder/webpost/webpost.h"

namespace morvelin::noti_forwarder::teams {

namespace {

// The chat service's incoming-webhook domain and the older mail-service
// domain under which such webhooks were also issued, tested in this order.
constexpr std::string_view kWebhookDomains[] = {"webhook.office.com", "outlook.office.com"};
constexpr std::string_view kCardSchema = "http://adaptivecards.io/schemas/adaptive-card.json";
// Counted in bytes, before the code fence is added and with the three dots included.
constexpr size_t kPayloadLimit = 500;

struct Fact {
  std::string Title, Value;
  // The order of these calls is the order of the keys in the JSON; the same holds for the other
  // types below.
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Title, R"(json:"title")");
    MV_FIELD(Value, R"(json:"value")");
  }
};

// The two kinds of card element; the card's body holds either.
struct TextBlock {
  std::string Type = "TextBlock";
  std::string Text, Weight, Size;
  bool Wrap = false;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(Text, R"(json:"text")");
    // Weight and Size are left out of the JSON when empty, and Wrap when false.
    MV_FIELD(Weight, R"(json:"weight,omitempty")");
    MV_FIELD(Size, R"(json:"size,omitempty")");
    MV_FIELD(Wrap, R"(json:"wrap,omitempty")");
  }
};

struct FactSet {
  std::string Type = "FactSet";
  std::vector<Fact> Facts;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(Facts, R"(json:"facts")");
  }
};

struct Card {
  std::string Schema, Type, Version;
  // Held as Any so that one list can mix element types.
  std::vector<Any> Body;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Schema, R"(json:"$schema")");
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(Version, R"(json:"version")");
    MV_FIELD(Body, R"(json:"body")");
  }
};

struct Attachment {
  std::string ContentType;
  Card Content;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(ContentType, R"(json:"contentType")");
    MV_FIELD(Content, R"(json:"content")");
  }
};

struct Message {
  std::string Type;
  std::vector<Attachment> Attachments;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(Attachments, R"(json:"attachments")");
  }
};

std::vector<Fact> BuildFacts(const duz::EventForwardData& e) {
  std::vector<Fact> facts{
      {"Item Name", e.ItemName},
      {"Item Id", std::to_string(e.ItemId)},
      {"Item Type", e.ItemType},
      {"Event Level", types::Capitalize(e.EventLevel)},
      {"Event Id", std::to_string(e.EventId)},
  };
  // The payload fact is optional: a nil payload adds none, and neither does one that FormatPayload
  // turns into an empty string.
  if (!e.Payload.IsNil()) {
    std::string text = FormatPayload(notisanitize::SanitizeCommentForMrkdwn(e.Payload));
    if (!text.empty()) facts.push_back({"Payload", std::move(text)});
  }
  return facts;
}

Attachment BuildEventCard(const duz::EventForwardData& e) {
  Attachment a;
  a.ContentType = "application/vnd.microsoft.card.adaptive";
  a.Content.Schema = std::string(kCardSchema);
  a.Content.Type = "AdaptiveCard";
  a.Content.Version = "1.0";
  TextBlock title;
  title.Text = types::EventType(e.EventType).DisplayString();
  title.Weight = "bolder";
  title.Size = "large";
  title.Wrap = true;
  FactSet facts;
  facts.Facts = BuildFacts(e);
  // The order here is the order in the card: title first, facts below.
  a.Content.Body = {Any::Of(std::move(title)), Any::Of(std::move(facts))};
  return a;
}

class TeamsForwarder : public NotiForwarderI {
 public:
  TeamsForwarder(types::TeamsNotiForwarderPublicDetails pub, types::TeamsNotiForwarderDetails details)
      : publicDetails_(std::move(pub)), details_(std::move(details)), client_(webpost::ClientSettings()) {}
  std::string GetType() const override { return "teams"; }
  Result<Any> Send(const duz::SingleEventData& data) override {
    // ValidateConfig has already refused an empty URL for a forwarder made by the factory; a
    // single send checks once more before any work is done.
    if (details_.WebhookURL.empty()) return Fail("webhook URL is empty");
    // The list lives until SendEvents returns, so the pointer passed on stays valid for the whole
    // call.
    const std::vector<duz::EventForwardData> events{data.Event};
    return SendEvents(&events);
  }
  Result<Any> SendBulk(const duz::BulkEventsData& data) override { return SendEvents(&data.Events); }

 private:
  Result<Any> SendEvents(const std::vector<duz::EventForwardData>* events) {
    // A null list or an encoding error returns here, before anything is posted. An empty list is
    // not an error and is still sent.
    MORVELIN_TRY(body, BuildTeamsMessageByEventType(events));
    // Only status 200 counts as delivered; a 202, for instance, is logged and tried again.
    MORVELIN_TRY(reply, webpost::Post(client_, details_.WebhookURL, std::move(body), {}, "teams webhook",
                                      webpost::Accept::Only200));
    return Any::Of(std::move(reply));
  }

  types::TeamsNotiForwarderPublicDetails publicDetails_;
  types::TeamsNotiForwarderDetails details_;
  http_ex::HttpClient client_;
};

}  // namespace

bool IsValidTeamsWebhookURL(const URL& u) {
  const std::string host = u.Hostname();
  // The host is compared whole and without its port: "localhost:8080" passes here,
  // "localhost.example.com" does not.
  if (host == "localhost" || host == "127.0.0.1") return true;
  for (std::string_view domain : kWebhookDomains) {
    if (u.Host.find(domain) != std::string::npos) return true;
  }
  return false;
}

std::string FormatPayload(const Any& payload) {
  std::string text;
  if (auto json = notisanitize::IndentPayload(payload)) {
    text = std::move(*json);
  } else {
    // A payload that cannot be encoded as JSON is still shown, in its plain formatted form.
    text = gofmt::FormatV(payload);
  }
  // Tested before the fence is added, since the fenced text would never equal "{}".
  if (text == "{}") return "";
  // A text of 600 bytes keeps its first 497 and gains three dots, 500 in all; one of exactly 500
  // stays whole. The cut may split a multi-byte character, and the JSON encoder later writes the
  // broken part as U+FFFD.
  if (text.size() > kPayloadLimit) text = text.substr(0, kPayloadLimit - 3) + "...";
  return fmt::format("```json\n{}\n```", text);
}

Result<std::string> BuildTeamsMessageByEventType(const std::vector<duz::EventForwardData>* events) {
  if (events == nullptr) return Fail("event data is nil");
  Message msg;
  msg.Type = "message";
  for (const auto& e : *events) msg.Attachments.push_back(BuildEventCard(e));
  auto text = json::Marshal(msg);
  if (!text) return Fail(Wrapf(text.error(), "failed to marshal events: {}"));
  return std::move(*text);
}

Result<void> ValidateConfig(const std::optional<types::TeamsNotiForwarderPublicDetails>& publicDetails,
                            const std::optional<types::TeamsNotiForwarderDetails>& details) {
  if (!publicDetails || !details) return Fail("teams forwarder details are missing");
  if (details->WebhookURL.empty()) return Fail("Teamswebhook URL is required");
  // The host check needs a parsed URL, so parsing comes first and has its own message.
  auto u = URL::Parse(details->WebhookURL);
  if (!u) return Fail(Wrapf(u.error(), "invalid Teams webhook URL provided: {}"));
  if (!IsValidTeamsWebhookURL(*u)) return Fail("invalid Teams webhook URL format");
  return {};
}

Result<std::unique_ptr<NotiForwarderI>> NewTeamsForwarder(
    const std::optional<types::TeamsNotiForwarderPublicDetails>& publicDetails,
    const std::optional<types::TeamsNotiForwarderDetails>& details) {
  MORVELIN_TRY_VOID(ValidateConfig(publicDetails, details));
  // Both optionals hold a value here, because ValidateConfig refuses an absent one.
  return std::unique_ptr<NotiForwarderI>(std::make_unique<TeamsForwarder>(*publicDetails, *details));
}

}  // namespace morvelin::noti_forwarder::teams
