// The e-mail pages: one function per page over its data record, the layout
// parts they share (banner header, account details box, footer) and the
// functions the pages call; every page goes through the minifier
// (minify.h) before it is sent. Every outside text is escaped for its place
// (element text, attribute, URL); the customisation's cleaned footer is the
// only markup placed as it is.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "infra/types/account_settings.h"
#include "noti_forwarder/noti_forwarder.h"

namespace morvelin::noti_forwarder::email {

// What a page of one event reads.
struct SingleMessageData {
  int64_t Year = 0;
  std::string ItemName, ItemDisplayID, UiUrl;
  AnyMap Payload;  // the payload addressed by its JSON keys
  EmailUser To;
  std::string EventTitle, EventMessage;
  bool DisplayEventsLink = false;
  bool IsFailure = false;
  std::string ErrorMessage;
  std::optional<types::EmailCustomization> EmailCustomization;
};

// One row of the digest: events of one short name, counted.
struct EventCount {
  std::string EventName, EventLevel;
  int64_t SortOrder = 0;
  int64_t Amount = 0;
};

// What the digest page reads.
struct BulkMessageData {
  int64_t Year = 0;
  std::map<std::string, std::vector<EventCount>> Events;  // by group name
  EmailUser To;
  std::vector<std::string> GroupOrdering;
  std::optional<types::EmailCustomization> EmailCustomization;
};

// What the customisation preview reads.
struct PreviewMessageData {
  int64_t Year = 0;
  EmailUser To;
  std::string PreviewMessage;
  std::optional<types::EmailCustomization> EmailCustomization;
};

// ---- the functions the pages call ----

int64_t Minus(int64_t a, int64_t b);
// An RFC 3339 time stamp as "05 Mar 24 14:07 UTC" (an offset other than
// zero as "+0200"); any other text unchanged.
std::string DatetimeToString(std::string_view text);
// True without a customisation or without its ShowBackgroundImage setting.
bool ShowBackgroundImage(const std::optional<types::EmailCustomization>& c);
// The flag is set and true and the value is not blank.
bool ShowAccountField(const std::optional<bool>& flag, std::string_view value);
// At least one of the four account fields is shown.
bool ShowAnyAccountDetails(const std::optional<types::EmailCustomization>& c);

// ---- the pages ----

using EventPage = std::string (*)(const SingleMessageData&);

std::string EventGeneralPage(const SingleMessageData& d);
std::string RequestAccessPage(const SingleMessageData& d);
std::string ApplyJustificationPage(const SingleMessageData& d);
std::string UsageUnusedPage(const SingleMessageData& d);
std::string CertificateExpiredPage(const SingleMessageData& d);
std::string RateLimitingPage(const SingleMessageData& d);
std::string AuthMethodExpiredPage(const SingleMessageData& d);
std::string UidTokenAboutToExpirePage(const SingleMessageData& d);
std::string GatewayCertExpiredPage(const SingleMessageData& d);
std::string InjectorCertExpiredPage(const SingleMessageData& d);
std::string ClientExceededLimitPage(const SingleMessageData& d);
std::string DigestPage(const BulkMessageData& d);
std::string CustomizationPreviewPage(const PreviewMessageData& d);

}  // namespace morvelin::noti_forwarder::email
