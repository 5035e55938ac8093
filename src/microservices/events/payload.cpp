/*
 * Turns a stored event into the payload record its forwarders receive. getPayload picks one detail
 * member and copies or converts it, and EventPayloadFromEventDbObj then puts that result, with the
 * event's own fields, into an EventForwardData that builds the message text. The choice rests
 * mainly on which detail member is present, not on the event type. Conversions that can fail, such
 * as decrypting an e-mail, fall back to a usable value instead of stopping the event.
 */
#include "microservices/events/payload.h"

#include <ctime>

#include "core/json.h"
#include "infra/log/log.h"
#include "microservices/duz/email_dec/email_dec.h"

namespace morvelin::events {
namespace {

// The service's local time at the instant t.
Time InLocalZone(const Time& t) {
  const std::time_t s = static_cast<std::time_t>(t.UnixSeconds());
  std::tm local{};
  // When the time cannot be broken down into local fields, t goes back in the zone it came with.
  if (localtime_r(&s, &local) == nullptr) return t;
  // tm_gmtoff is the offset in seconds east of UTC that holds at this instant, so daylight saving
  // is covered. At +05:30 it is 19800, and Unix time 0 reads 05:30 on the same day.
  return t.In(static_cast<int32_t>(local.tm_gmtoff));
}

// Both EventDetails and its UsageEventDetails must be present, because they are dereferenced
// unchecked. getPayload calls this from the branch that has tested for them.
std::string buildUsageEventDetails(const models::EventDbObj& e) {
  const int64_t days = e.EventDetails->UsageEventDetails->IntervalByDays;
  if (e.EventType == "usage-unused") {
    return fmt::format("{} has not been modified or used in the last {} days.", e.ItemName, days);
  }
  if (e.EventType == "usage-unrotated") {
    return fmt::format("{} has not been rotated in the last {} days.", e.ItemName, days);
  }
  log::Warnf("event id {} has unsupported usage event type {}", e.EventId, std::string(e.EventType));
  return "";
}

// The member of the first detail kind present, without the message.
duz::EventPayload getPayload(const models::EventDbObj& e) {
  duz::EventPayload p;
  if (!e.EventDetails) return p;
  const models::EventDetails& d = *e.EventDetails;
  // This type is settled before the chain below, so a token event that carries only certificate
  // details yields an empty payload, not a certificate one.
  if (e.EventType == "uid-token-about-to-expire") {
    if (d.UidTokenAboutToExpireDetails) p.UidTokenAboutToExpirePayload = *d.UidTokenAboutToExpireDetails;
    return p;
  }
  // The order of this chain is the precedence: with both certificate and auth method details
  // present, the certificate is used and the other is dropped. Moving a branch changes the payload
  // of such events. Details that no branch tests leave the payload empty.
  if (d.CertificateDetails) {
    types::CertificateEventDetails c;
    c.ExpiresAt = d.CertificateDetails->NotAfter;
    c.Description = d.CertificateDetails->ItemMetadata;
    c.ParentPKICertificateIssuer = d.CertificateDetails->ParentCertificateIssuerItemID;
    p.CertificateDetails = c;
  } else if (d.CertificateErrorEventDetails) {
    p.CertificateErrorEventDetails = *d.CertificateErrorEventDetails;
  } else if (d.AuthMethodDetails) {
    p.AuthMethodDetails = *d.AuthMethodDetails;
  } else if (d.DynamicSecretDetails) {
    p.DynamicSecretPayload = *d.DynamicSecretDetails;
  } else if (d.RotatedSecretDetails) {
    p.RotatedSecretPayload = *d.RotatedSecretDetails;
  } else if (d.MultiAuthFailureDetails) {
    p.MultiAuthFailurePayload = *d.MultiAuthFailureDetails;
  } else if (d.UidRotationFailureDetails) {
    p.UidRotationFailurePayload = *d.UidRotationFailureDetails;
  } else if (d.EmailAuthMethodApprovedDetails) {
    types::EmailAuthMethodApprovedDetails a;
    // The name comes from the event, not from its details, and is set before decryption so that it
    // is there even when the e-mail stays empty.
    a.AuthMethodName = e.ItemName;
    auto email = email_dec::DecryptEmail(d.EmailAuthMethodApprovedDetails->EncEmail);
    if (email) {
      a.Email = *email;
    } else {
      log::Warnf("failed to decrypt email of auth method {} for event notification, error: {}", e.ItemName,
                 email.error().Message());
    }
    p.EmailAuthMethodApprovedPayload = a;
  } else if (d.UsageEventDetails) {
    std::string info = buildUsageEventDetails(e);
    // Just the name is cut, so for "db-pass" the text becomes " has not been rotated in the last
    // 30 days." with its leading space. An unsupported type gives an empty text, which passes
    // through unchanged.
    if (info.starts_with(e.ItemName)) info.erase(0, e.ItemName.size());
    p.UsageEventPayload = types::UsageEventDetails{info};
  } else if (d.CertificateProvisioningDetails) {
    p.CertificateProvisioningPayload = types::CertificateProvisioningDetails{d.CertificateProvisioningDetails->TargetName};
  } else if (d.SSHKeyProvisioningDetails) {
    p.SSHKeyProvisioningPayload =
        types::SSHKeyProvisioningDetails{d.SSHKeyProvisioningDetails->TargetName, d.SSHKeyProvisioningDetails->Error};
  } else if (d.ClientsUsageEventDetails) {
    duz::ClientsUsageEventDetails c;
    c.ClientsLimit = d.ClientsUsageEventDetails->ClientsLimit;
    c.Product = d.ClientsUsageEventDetails->Product;
    p.ClientsUsageDetails = c;
  } else if (d.SecretSyncEventDetails) {
    p.SecretSyncDetails = *d.SecretSyncEventDetails;
  } else if (d.CertificateScanningDetails) {
    p.CertificateScanningPayload = *d.CertificateScanningDetails;
  } else if (d.ItemNextRotationEventDetails) {
    p.NextAutomaticRotationDetails =
        types::NextAutoRotationEventDetails{InLocalZone(Time::Unix(d.ItemNextRotationEventDetails->NextRotation))};
  } else if (d.RateLimitEventDetails) {
    models::RateLimitEventDetails r = *d.RateLimitEventDetails;
    if (!r.UniqueIdentifier.empty()) {
      auto plain = email_dec::DecryptEmail(r.UniqueIdentifier);
      // An empty result is treated like a failed decryption, so the stored identifier is not
      // replaced by nothing.
      if (plain && !plain->empty()) r.UniqueIdentifier = *plain;
    }
    // The payload record carries the five fields as the service wrote them.
    auto text = json::Marshal(r);
    duz::RateLimitEventDetails raw;
    if (text && json::Unmarshal(*text, raw)) p.RateLimitDetails = raw;
  } else if (d.GatewayCertificateDetails) {
    p.GatewayCertificateDetails = *d.GatewayCertificateDetails;
  } else if (d.KMIPCertificateDetails) {
    p.KMIPCertificateDetails = *d.KMIPCertificateDetails;
  } else if (d.InjectorCertificateDetails) {
    p.InjectorCertificateDetails = *d.InjectorCertificateDetails;
  } else if (d.SecretUnlockedDetails) {
    p.SecretUnlockedDetails = *d.SecretUnlockedDetails;
  } else if (d.ResourceAccessedDetails) {
    p.ResourceAccessedDetails = *d.ResourceAccessedDetails;
  } else if (d.ClientExceededLimitEventDetails) {
    duz::ClientExceededLimitEventDetails c;
    c.ExceededClientsCount = d.ClientExceededLimitEventDetails->ExceededClientsCount;
    p.ClientExceededLimitDetails = c;
  }
  return p;
}

}  // namespace

duz::EventPayload EventPayloadFromEventDbObj(const models::EventDbObj& event) {
  duz::EventPayload payload = getPayload(event);
  duz::EventForwardData data;
  data.ItemId = event.ItemId;
  data.ItemName = event.ItemName;
  data.ItemType = event.ItemType;
  data.EventType = std::string(event.EventType);
  data.EventId = event.EventId;
  data.EventLevel = std::string(event.Level);
  data.Payload = Any::Of(payload);
  // The message is asked for last because it is built from what data holds by now: scanning counts
  // of 3, 1 and 7 give "3 added, 1 updated on 7 hosts/ports". The payload inside data was set
  // before EventMessage was filled.
  payload.EventMessage = data.Message();
  return payload;
}

}  // namespace morvelin::events
