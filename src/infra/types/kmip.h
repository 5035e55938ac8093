// KMIP server and client records: the server settings with their versioned
// certificate authorities (and the older single-CA form), the clients with
// their rules, and the listing of servers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "infra/types/certificates.h"
#include "infra/types/roles.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// State of a CA entry; "active" marks the CA in use.
struct KMIPCAState : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::KMIPCAState)

namespace morvelin::types {

using Bytes = std::vector<uint8_t>;

// One certificate authority of a KMIP server.
struct KMIPCA {
  std::string ID;
  KMIPCAState State;
  Time CreatedAt;
  Time NotBefore;
  Time NotAfter;
  Time CertificateIssueDate;
  int64_t CertificateTTLInSeconds = 0;
  int64_t IssuedClientCount = 0;
  Bytes Key;
  Bytes KeyEnc;
  Bytes Certificate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id,omitempty")");
    MV_FIELD(State, R"(json:"state,omitempty")");
    MV_FIELD(CreatedAt, R"(json:"created_at,omitempty")");
    MV_FIELD(NotBefore, R"(json:"not_before,omitempty")");
    MV_FIELD(NotAfter, R"(json:"not_after,omitempty")");
    MV_FIELD(CertificateIssueDate, R"(json:"certificate_issue_date,omitempty")");
    MV_FIELD(CertificateTTLInSeconds, R"(json:"certificate_ttl_in_seconds,omitempty")");
    MV_FIELD(IssuedClientCount, R"(json:"issued_client_count,omitempty")");
    MV_FIELD(Key, R"(json:"-")");
    MV_FIELD(KeyEnc, R"(json:"key_enc,omitempty")");
    MV_FIELD(Certificate, R"(json:"certificate,omitempty")");
  }
};

// The KMIP server settings of a gateway. The server key is never written.
struct KMIPServer {
  std::string Hostname;
  bool Active = false;
  std::string Root;
  Time CertificateIssueDate;
  int64_t CertificateTTLInSeconds = 0;
  Bytes Key;
  Bytes Certificate;
  Bytes CA;
  std::vector<std::optional<KMIPCA>> CAs;
  std::vector<CertificateExpirationEvent> ExpirationEvents;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Hostname, R"(json:"hostname,omitempty")");
    MV_FIELD(Active, R"(json:"active,omitempty")");
    MV_FIELD(Root, R"(json:"root,omitempty")");
    MV_FIELD(CertificateIssueDate, R"(json:"certificate_issue_date")");
    MV_FIELD(CertificateTTLInSeconds, R"(json:"certificate_ttl_in_seconds")");
    MV_FIELD(Key, R"(json:"-")");
    MV_FIELD(Certificate, R"(json:"certificate,omitempty")");
    MV_FIELD(CA, R"(json:"ca,omitempty")");
    MV_FIELD(CAs, R"(json:"cas,omitempty")");
    MV_FIELD(ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }
};

// Copies of the server's CA entries, newest first; a server without CAs
// but with a legacy CA gives that one as the active entry "ca-v1". Empty for
// an absent server.
std::vector<KMIPCA> CAEntries(const KMIPServer* s);
// The first active entry, else the newest one.
std::optional<KMIPCA> ActiveCA(const KMIPServer* s);
// The CA certificates, trimmed, each on its own lines, ending in a line
// feed; empty when there are none.
Bytes TrustedCABundlePEM(const KMIPServer* s);

// The older form of the server settings, which carries the key in JSON.
struct KMIPServerBC {
  std::string Hostname;
  bool Active = false;
  std::string Root;
  Bytes Key;
  Bytes Certificate;
  Bytes CA;
  std::vector<CertificateExpirationEvent> ExpirationEvents;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Hostname, R"(json:"hostname,omitempty")");
    MV_FIELD(Active, R"(json:"active,omitempty")");
    MV_FIELD(Root, R"(json:"root,omitempty")");
    MV_FIELD(Key, R"(json:"key,omitempty")");
    MV_FIELD(Certificate, R"(json:"certificate,omitempty")");
    MV_FIELD(CA, R"(json:"ca,omitempty")");
    MV_FIELD(ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }
};

struct KMIPClient {
  std::string ID;
  std::string Name;
  std::vector<PathRule> Rules;
  Time CertificateIssueDate;
  int64_t CertificateTTLInSeconds = 0;
  std::string IssuingCAID;
  bool ActivateKeysOnCreation = false;
  std::vector<CertificateExpirationEvent> ExpirationEvents;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id")");
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Rules, R"(json:"rules")");
    MV_FIELD(CertificateIssueDate, R"(json:"certificate_issue_date,omitempty")");
    MV_FIELD(CertificateTTLInSeconds, R"(json:"certificate_ttl_in_seconds,omitempty")");
    MV_FIELD(IssuingCAID, R"(json:"issuing_ca_id,omitempty")");
    MV_FIELD(ActivateKeysOnCreation, R"(json:"activate_keys_on_creation,omitempty")");
    MV_FIELD(ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }
};

// A KMIP server as listed for a user.
struct KMIPServerInfo {
  std::string GWUrl;
  bool Active = false;
  std::string Hostname;
  std::string CACert;
  std::string Root;
  Time CertificateIssueDate;
  int64_t CertificateTTLInSeconds = 0;
  std::vector<CertificateExpirationEvent> ExpirationEvents;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GWUrl, R"(json:"gw_url")");
    MV_FIELD(Active, R"(json:"active")");
    MV_FIELD(Hostname, R"(json:"hostname")");
    MV_FIELD(CACert, R"(json:"ca_cert")");
    MV_FIELD(Root, R"(json:"root")");
    MV_FIELD(CertificateIssueDate, R"(json:"certificate_issue_date")");
    MV_FIELD(CertificateTTLInSeconds, R"(json:"certificate_ttl_in_seconds")");
    MV_FIELD(ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }
};

struct ListKMIPServersResponse {
  std::vector<KMIPServerInfo> KMIPServers;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(KMIPServers, R"(json:"kmip_servers,omitempty")"); }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in kmip.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_KMIP_RECORDS(X) \
  X(morvelin::types::KMIPCA)           \
  X(morvelin::types::KMIPServer)       \
  X(morvelin::types::KMIPServerBC)     \
  X(morvelin::types::KMIPClient)       \
  X(morvelin::types::KMIPServerInfo)   \
  X(morvelin::types::ListKMIPServersResponse)
MORVELIN_TYPES_KMIP_RECORDS(MORVELIN_REFLECT_EXTERN)
