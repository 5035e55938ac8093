// The records of a gateway's KMIP configuration API (request and reply
// bodies) and the results of the KMIP administration commands. Byte fields
// travel as base64 text, times as RFC 3339 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "core/reflect.h"
#include "infra/types/certificates.h"
#include "infra/types/kmip.h"

namespace morvelin::commands {

using KmipBytes = std::vector<uint8_t>;
using KmipEvents = std::vector<types::CertificateExpirationEvent>;

// ---- the environment ----------------------------------------------------------------

struct KMIPEnvironmentCreateRequest {
  std::string Hostname;
  int64_t TTLSeconds = 0;
  std::string Root;
  KmipEvents ExpirationEvents;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Hostname", Hostname, R"(json:"hostname")");
    f("TTLSeconds", TTLSeconds, R"(json:"ttl_seconds")");
    f("Root", Root, R"(json:"root")");
    f("ExpirationEvents", ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }
};

struct KMIPEnvironmentCreateResponse {
  KmipBytes CACert;
  std::string Root;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CACert", CACert, R"(json:"ca_cert")");
    f("Root", Root, R"(json:"root")");
  }
};

// A request without fields: sent as {}.
struct KMIPEmptyRequest {
  void Reflect(reflect::Fields&) {}
};

struct KMIPEnvironmentGetResponse {
  bool Active = false;
  std::string Hostname;
  KmipBytes CACert;
  std::string Root;
  Time CertificateIssueDate;
  int64_t CertificateTTLInSeconds = 0;
  KmipEvents ExpirationEvents;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Active", Active, R"(json:"active")");
    f("Hostname", Hostname, R"(json:"hostname")");
    f("CACert", CACert, R"(json:"ca_cert")");
    f("Root", Root, R"(json:"root")");
    f("CertificateIssueDate", CertificateIssueDate, R"(json:"certificate_issue_date")");
    f("CertificateTTLInSeconds", CertificateTTLInSeconds, R"(json:"certificate_ttl_in_seconds")");
    f("ExpirationEvents", ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }
};

struct KMIPEnvironmentUpdateRequest {
  KmipEvents ExpirationEvents;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ExpirationEvents", ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }
};

struct KMIPEnvironmentMoveRequest {
  std::string NewRoot;
  void Reflect(reflect::DeferredFields auto& f) { f("NewRoot", NewRoot, R"(json:"new_root")"); }
};

struct KMIPEnvironmentMoveResponse {
  std::string NewRoot, OldRoot;
  void Reflect(reflect::DeferredFields auto& f) {
    f("NewRoot", NewRoot, R"(json:"new_root")");
    f("OldRoot", OldRoot, R"(json:"old_root")");
  }
};

struct KMIPEnvironmentStateRequest {
  bool SetActive = false, SetInactive = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SetActive", SetActive, R"(json:"set_active")");
    f("SetInactive", SetInactive, R"(json:"set_inactive")");
  }
};

struct KMIPEnvironmentStateResponse {
  bool IsActive = false;
  void Reflect(reflect::DeferredFields auto& f) { f("IsActive", IsActive, R"(json:"is_active")"); }
};

struct KMIPEnvironmentRenewResponse {
  KmipBytes CACertificate;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CACertificate", CACertificate, R"(json:"ca_certificate")");
  }
};

struct kmipServerSetupOutput {
  std::string CACert;
  void Reflect(reflect::DeferredFields auto& f) { f("CACert", CACert, R"(json:"ca_cert")"); }
};

using kmipDescribeServerOutput = KMIPEnvironmentGetResponse;

struct kmipUpdatedOutput {
  bool Updated = false;
  void Reflect(reflect::DeferredFields auto& f) { f("Updated", Updated, R"(json:"updated")"); }
};

using kmipSetServerStateOutput = KMIPEnvironmentStateResponse;

struct kmipRenewServerCertificateOutput {
  std::string CACert;
  void Reflect(reflect::DeferredFields auto& f) { f("CACert", CACert, R"(json:"ca_cert")"); }
};

// A result without fields: prints as {}.
struct kmipEmptyOutput {
  void Reflect(reflect::Fields&) {}
};

// ---- the clients --------------------------------------------------------------------

struct KMIPClientCreateRequest {
  std::string Name;
  std::optional<std::vector<types::PathRule>> Rules;  // never sent: null
  int64_t TTLSeconds = 0;
  bool ActivateKeysOnCreation = false;
  KmipEvents ExpirationEvents;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("Rules", Rules, R"(json:"rules")");
    f("TTLSeconds", TTLSeconds, R"(json:"ttl_seconds")");
    f("ActivateKeysOnCreation", ActivateKeysOnCreation, R"(json:"activate_keys_on_creation,omitempty")");
    f("ExpirationEvents", ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }
};

struct KMIPClientCreateResponse {
  KmipBytes ClientKey, ClientCert;
  std::string ClientID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientKey", ClientKey, R"(json:"client_key")");
    f("ClientCert", ClientCert, R"(json:"client_cert")");
    f("ClientID", ClientID, R"(json:"client_id")");
  }
};

struct KMIPClientDeleteRequest {
  std::string Name, ID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("ID", ID, R"(json:"id")");
  }
};

struct KMIPClientGetResponse {
  std::optional<types::KMIPClient> Client;
  void Reflect(reflect::DeferredFields auto& f) { f("Client", Client, R"(json:"client")"); }
};

struct KMIPClientListResponse {
  std::vector<types::KMIPClient> Clients;
  void Reflect(reflect::DeferredFields auto& f) { f("Clients", Clients, R"(json:"clients")"); }
};

struct KMIPClientUpdateRequest {
  types::KMIPClient Client;
  void Reflect(reflect::DeferredFields auto& f) { f("Client", Client, R"(json:"client")"); }
};

using KMIPClientUpdateResponse = KMIPClientGetResponse;

struct KMIPClientRenewRequest {
  std::string Name, ID;
  int64_t TTLSeconds = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("ID", ID, R"(json:"id")");
    f("TTLSeconds", TTLSeconds, R"(json:"ttl_seconds,omitempty")");
  }
};

struct KMIPClientRenewResponse {
  KmipBytes ClientKey, ClientCert;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientKey", ClientKey, R"(json:"client_key")");
    f("ClientCert", ClientCert, R"(json:"client_cert")");
  }
};

// The result of kmip-create-client and kmip-renew-client-certificate.
struct kmipClientCertificateOutput {
  std::string ID, Key, Certificate;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ID", ID, R"(json:"id")");
    f("Key", Key, R"(json:"key")");
    f("Certificate", Certificate, R"(json:"certificate")");
  }
};

// ---- the certificate authorities ----------------------------------------------------

struct KMIPCAListEntry {
  std::string ID;
  types::KMIPCAState State;
  Time CreatedAt, NotBefore, NotAfter, CertificateIssueDate;
  int64_t CertificateTTLInSeconds = 0;
  int64_t IssuedClientCount = 0;
  KmipBytes Certificate;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ID", ID, R"(json:"id,omitempty")");
    f("State", State, R"(json:"state,omitempty")");
    f("CreatedAt", CreatedAt, R"(json:"created_at,omitempty")");
    f("NotBefore", NotBefore, R"(json:"not_before,omitempty")");
    f("NotAfter", NotAfter, R"(json:"not_after,omitempty")");
    f("CertificateIssueDate", CertificateIssueDate, R"(json:"certificate_issue_date,omitempty")");
    f("CertificateTTLInSeconds", CertificateTTLInSeconds, R"(json:"certificate_ttl_in_seconds,omitempty")");
    f("IssuedClientCount", IssuedClientCount, R"(json:"issued_client_count,omitempty")");
    f("Certificate", Certificate, R"(json:"certificate,omitempty")");
  }
};

// The list reply; also the body of the list request (`cas` null).
struct KMIPCAListResponse {
  std::optional<std::vector<std::optional<KMIPCAListEntry>>> CAs;
  void Reflect(reflect::DeferredFields auto& f) { f("CAs", CAs, R"(json:"cas")"); }
};

// The bundle reply; also the body of the bundle request (`ca_bundle` null).
struct KMIPCABundleResponse {
  std::optional<KmipBytes> CABundle;
  void Reflect(reflect::DeferredFields auto& f) { f("CABundle", CABundle, R"(json:"ca_bundle")"); }
};

struct KMIPCARotateRequest {
  int64_t CertificateTTLInSeconds = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CertificateTTLInSeconds", CertificateTTLInSeconds, R"(json:"certificate_ttl_in_seconds,omitempty")");
  }
};

struct KMIPCARotateResponse {
  std::string CAID;
  KmipBytes CACert, CABundle;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CAID", CAID, R"(json:"ca_id")");
    f("CACert", CACert, R"(json:"ca_cert")");
    f("CABundle", CABundle, R"(json:"ca_bundle")");
  }
};

struct KMIPCASunsetRequest {
  std::string CAID;
  bool Force = false;
  int64_t GracePeriodInSeconds = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CAID", CAID, R"(json:"ca_id")");
    f("Force", Force, R"(json:"force")");
    f("GracePeriodInSeconds", GracePeriodInSeconds, R"(json:"grace_period_in_seconds,omitempty")");
  }
};

struct kmipCAIDOutput {
  std::string CAID;
  void Reflect(reflect::DeferredFields auto& f) { f("CAID", CAID, R"(json:"ca_id")"); }
};

struct kmipListCAsOutput {
  std::vector<std::optional<KMIPCAListEntry>> CAs;
  void Reflect(reflect::DeferredFields auto& f) { f("CAs", CAs, R"(json:"cas")"); }
};

struct kmipGetCABundleOutput {
  std::string CABundle;
  void Reflect(reflect::DeferredFields auto& f) { f("CABundle", CABundle, R"(json:"ca_bundle")"); }
};

struct kmipRotateCAOutput {
  std::string CAID, CACert, CABundle;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CAID", CAID, R"(json:"ca_id")");
    f("CACert", CACert, R"(json:"ca_cert")");
    f("CABundle", CABundle, R"(json:"ca_bundle")");
  }
};

}  // namespace morvelin::commands
