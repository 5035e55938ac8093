/*
 * Renders events as HTML e-mails and passes them to a notifier, one message per recipient.
 * Forwarder::Send picks a page by event type and fills it from the event's payload, while SendBulk
 * condenses a batch through DigestData into counts per kind, arranged in groups. Both prepare the
 * customisation first and then take the subject, sender name and footer from the prepared copy.
 * NewForwarder builds the forwarder from the public details.
 */
#include "noti_forwarder/email/email.h"

#include <algorithm>

#include "core/gotime.h"
#include "core/json.h"
#include "infra/utils/utils.h"
#include "noti_forwarder/email/minify.h"

namespace morvelin::noti_forwarder::email {

namespace {

// The page of each event type; types without a row use "event-general".
struct PageRow {
  std::string_view eventType;
  EventPage page;
};
// Several types share a page, as with the expired and pending forms of a certificate event. Lookup
// takes the first matching row, so a type should appear once.
constexpr PageRow kPages[] = {
    {"event-general", EventGeneralPage},
    {"request-access", RequestAccessPage},
    {"apply-justification", ApplyJustificationPage},
    {"usage-unused", UsageUnusedPage},
    {"usage-unrotated", UsageUnusedPage},
    {"certificate-expired", CertificateExpiredPage},
    {"certificate-pending-expiration", CertificateExpiredPage},
    {"rate-limiting", RateLimitingPage},
    {"auth-method-expired", AuthMethodExpiredPage},
    {"auth-method-pending-expiration", AuthMethodExpiredPage},
    {"uid-token-about-to-expire", UidTokenAboutToExpirePage},
    {"gateway-cert-expired", GatewayCertExpiredPage},
    {"gateway-cert-pending-expiration", GatewayCertExpiredPage},
    {"kmip-cert-expired", GatewayCertExpiredPage},
    {"kmip-cert-pending-expiration", GatewayCertExpiredPage},
    {"injector-cert-expired", InjectorCertExpiredPage},
    {"injector-cert-pending-expiration", InjectorCertExpiredPage},
    {"client-exceeded-limit", ClientExceededLimitPage},
};

// The digest groups in the order the digest shows them, each with the event
// types whose short names it gathers; "Other" takes every other name.
struct GroupRow {
  std::string_view group;
  std::vector<std::string_view> eventTypes;
};
// The order of the rows serves two purposes: DigestData copies it as the display order, and
// DigestGroupOf returns the first group that matches. "Other" needs no types, since it is the
// fallback.
const std::vector<GroupRow>& Groups() {
  static const std::vector<GroupRow> groups = {
      {"Certificate Digest",
       {"certificate-expired", "certificate-pending-expiration", "gateway-cert-expired",
        "gateway-cert-pending-expiration"}},
      {"Auth Method Expiration", {"auth-method-expired", "auth-method-pending-expiration", "uid-token-about-to-expire"}},
      {"Access Request", {"request-access"}},
      {"Other", {}},
  };
  return groups;
}

int64_t CurrentYear() { return Time::Now().UTC().Date().year; }

class Forwarder : public NotiForwarderI {
 public:
  Forwarder(std::string uiPath, std::vector<types::EmailEntry> to, std::optional<bool> includeError,
            std::shared_ptr<NotifierI> notifier)
      : uiPath_(std::move(uiPath)), to_(std::move(to)), includeError_(includeError), notifier_(std::move(notifier)) {}

  std::string GetType() const override { return "email"; }

  // A missing notifier or a payload that does not become a JSON object fails the call before
  // anything is sent.
  Result<Any> Send(const duz::SingleEventData& data) override {
    if (!notifier_) return Fail("smtp connection not defined for forwarder");
    const auto& e = data.Event;
    EventPage page = PageOfEventType(e.EventType);
    // Types without a row of their own are rendered with the general page, so page is callable
    // from here on.
    if (page == nullptr) page = PageOfEventType("event-general");
    SingleMessageData d;
    if (!e.Payload.IsNil()) {
      // The typed payload goes through JSON to become a map that pages can read by key. A JSON
      // null is accepted and leaves the map empty, while an array or a plain value is refused.
      auto text = json::Marshal(e.Payload);
      if (!text) return Fail("failed to convert payload to map");
      auto parsed = json::ParseAny(*text);
      if (!parsed || (!parsed->IsNil() && parsed->As<AnyMap>() == nullptr)) return Fail("failed to convert payload to map");
      if (const auto* m = parsed->As<AnyMap>()) d.Payload = *m;
    }
    const types::EventType type(e.EventType);
    d.Year = CurrentYear();
    d.EventTitle = type.DisplayString();
    d.EventMessage = e.ExtractMessageFromPayload();
    d.DisplayEventsLink = type.DisplayEventsLink();
    d.IsFailure = type.IsFailure();
    d.EmailCustomization = PrepareEmailCustomizationForRendering(data.Forwarder.EmailCustomization);
    // One leading slash is dropped for display: "/prod/db" becomes "prod/db", and "db-pass" stays
    // as it is.
    d.ItemName = e.ItemName.starts_with('/') ? e.ItemName.substr(1) : e.ItemName;
    d.ItemDisplayID = e.ItemDisplayID;
    d.UiUrl = uiPath_;
    if (includeError_.value_or(false)) {
      auto err = e.ErrorMessage();
      if (err) {
        d.ErrorMessage = *err;
      } else if (err.error().Is(duz::ErrEventTypeNotSupported())) {
        return Fail(err.error());
      }
    }
    const std::string subject = ResolveEmailSubject(d.EmailCustomization, kDefaultSubject);
    const std::string sender = ResolveEmailSenderName(d.EmailCustomization);
    // The page is rendered anew inside the loop because d.To is part of its data. Subject and
    // sender do not depend on the recipient and are resolved once.
    for (const auto& r : to_) {
      d.To = EmailUser{r.ToName, r.ToEmail};
      notifier_->SendMessageToUser(GeneralMessage{MinifyHTML(page(d)), d.To, subject, sender, {}});
    }
    return Any();
  }

  // The events share one digest, so recipients get one e-mail for the whole batch, with just d.To
  // changing between them. The customisation comes from the batch's forwarder record.
  Result<Any> SendBulk(const duz::BulkEventsData& data) override {
    if (!notifier_) return Fail("smtp connection not defined for forwarder");
    BulkMessageData d = DigestData(data.Events);
    d.Year = CurrentYear();
    d.EmailCustomization = PrepareEmailCustomizationForRendering(data.Forwarder.EmailCustomization);
    const std::string subject = ResolveEmailSubject(d.EmailCustomization, kDefaultSubject);
    const std::string sender = ResolveEmailSenderName(d.EmailCustomization);
    for (const auto& r : to_) {
      d.To = EmailUser{r.ToName, r.ToEmail};
      notifier_->SendMessageToUser(GeneralMessage{MinifyHTML(DigestPage(d)), d.To, subject, sender, {}});
    }
    return Any();
  }

 private:
  std::string uiPath_;
  std::vector<types::EmailEntry> to_;
  // An unset value counts as false, so error text is added to a page just when this is explicitly
  // true.
  std::optional<bool> includeError_;
  std::shared_ptr<NotifierI> notifier_;
};

}  // namespace

EventPage PageOfEventType(std::string_view eventType) {
  for (const auto& row : kPages) {
    if (row.eventType == eventType) return row.page;
  }
  return nullptr;
}

std::string DigestGroupOf(std::string_view shortName) {
  for (const auto& row : Groups()) {
    for (std::string_view type : row.eventTypes) {
      // Digest rows carry short display names, not event types, so each listed type is converted
      // to its short name before the comparison. Changing a short name therefore needs no change
      // here.
      if (types::EventType(std::string(type)).DisplayStringShort() == shortName) return std::string(row.group);
    }
  }
  return "Other";
}

// Events are counted by short name, so types that share one fall into a single row. The row keeps
// the level and sort order of the first such event in the batch.
BulkMessageData DigestData(const std::vector<duz::EventForwardData>& events) {
  std::vector<EventCount> counts;
  for (const auto& e : events) {
    const types::EventType type(e.EventType);
    const std::string name = type.DisplayStringShort();
    auto it = std::find_if(counts.begin(), counts.end(), [&](const EventCount& c) { return c.EventName == name; });
    if (it == counts.end()) {
      // The amount starts at 0 because the increment below runs for new and known names alike:
      // three events of one name end at 3.
      counts.push_back(EventCount{name, e.EventLevel, type.SortOrder(), 0});
      // push_back may reallocate the vector and invalidate iterators, so it is set again to the
      // new last row.
      it = counts.end() - 1;
    }
    ++it->Amount;
  }
  BulkMessageData d;
  for (auto& c : counts) d.Events[DigestGroupOf(c.EventName)].push_back(std::move(c));
  for (auto& [group, list] : d.Events) {
    // The stable sort keeps rows of equal SortOrder in the order in which their names first
    // appeared in the batch.
    std::stable_sort(list.begin(), list.end(),
                     [](const EventCount& a, const EventCount& b) { return a.SortOrder < b.SortOrder; });
  }
  // All groups are listed, even those without events, so a name in GroupOrdering may have no entry
  // in Events.
  for (const auto& row : Groups()) d.GroupOrdering.emplace_back(row.group);
  return d;
}

std::string ResolveEmailSubject(const std::optional<types::EmailCustomization>& c, std::string_view fallback) {
  if (c && c->Subject) {
    // The text is trimmed before the test, so a subject of white space alone counts as unset and
    // gives the fallback.
    std::string s = utils::TrimSpace(*c->Subject);
    if (!s.empty()) return s;
  }
  return std::string(fallback);
}

std::string ResolveEmailSenderName(const std::optional<types::EmailCustomization>& c) {
  if (c && c->SenderName) {
    std::string s = utils::TrimSpace(*c->SenderName);
    if (!s.empty()) return s;
  }
  return std::string(kDefaultSenderName);
}

// The stored customisation stays untouched, as the rendered footer goes into a copy. Without a
// customisation the result is empty, and without FooterHTML the copy's RenderedFooterHTML is left
// as it came.
std::optional<types::EmailCustomization> PrepareEmailCustomizationForRendering(
    const std::optional<types::EmailCustomization>& c) {
  if (!c) return std::nullopt;
  types::EmailCustomization copy = *c;
  if (copy.FooterHTML) {
    auto cleaned = types::SanitizeEmailCustomizationFooterHTML(*copy.FooterHTML);
    if (cleaned && !utils::TrimSpace(cleaned->first).empty()) {
      copy.RenderedFooterHTML = cleaned->first;
    } else {
      copy.RenderedFooterHTML = types::DefaultEmailFooterHTML();
    }
  }
  return copy;
}

Result<std::unique_ptr<NotiForwarderI>> NewForwarder(const std::string& uiPath,
                                                     const std::optional<types::EmailNotiForwarderPublicDetails>& details,
                                                     std::shared_ptr<NotifierI> notifier) {
  // Missing details fail here, but a null notifier does not: the forwarder is still created, and
  // its Send and SendBulk report the missing connection.
  if (!details) return Fail("not specified Email Forwarder open details");
  return std::unique_ptr<NotiForwarderI>(
      std::make_unique<Forwarder>(uiPath, details->ToEmails, details->IncludeError, std::move(notifier)));
}

}  // namespace morvelin::noti_forwarder::email
