// Certificate provisioning onto hosts and cloud stores (with the F5 and IIS
// bindings), TLS-endpoint scans and sub-domain discovery, the ACME DNS-01
// propagation settings with their checks, and the details of certificate
// events.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/certificates.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "client-ssl" or "server-ssl".
struct F5SSLProfileType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

// Used at global scope with the full type name, so the namespace is closed before it and reopened
// after it. It also stands ahead of the first record that has a member of this type.
MORVELIN_TEXT_TYPE(morvelin::types::F5SSLProfileType)

namespace morvelin::types {

// One SSL profile on an F5 device. Only the partition may be left out of the JSON; the type and
// the name are written even when empty.
struct F5SSLProfileBinding {
  F5SSLProfileType Type;
  std::string Partition;
  std::string Name;
  // The constrained auto parameter makes Reflect a template, here and in the other records, so its
  // body is compiled per field visitor. The record list at the end of the header keeps that work
  // in one unit, and a new record with a Reflect method belongs in that list as well.
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(Partition, R"(json:"partition,omitempty")");
    MV_FIELD(Name, R"(json:"name")");
  }
};

// Where a certificate is bound on an IIS site. Apart from the site name every field carries
// omitempty, so a receiver has to read a missing key as false, 0 or the empty text.
struct IISBindingConfig {
  std::string SiteName;
  bool CreateBinding = false;
  std::string IPAddress;
  // Zero stands for no port given, because omitempty drops it; nothing in the record checks the
  // range.
  int64_t Port = 0;
  std::string Hostname;
  bool RestartSite = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SiteName, R"(json:"site_name")");
    MV_FIELD(CreateBinding, R"(json:"create_binding,omitempty")");
    MV_FIELD(IPAddress, R"(json:"ip_address,omitempty")");
    MV_FIELD(Port, R"(json:"port,omitempty")");
    MV_FIELD(Hostname, R"(json:"hostname,omitempty")");
    MV_FIELD(RestartSite, R"(json:"restart_site,omitempty")");
  }
};

// One record serves every kind of destination: files on a host, F5 profiles, an IIS site, key
// stores and cloud certificate stores. The caller fills the fields its destination needs and
// leaves the rest empty. No member says which destination is meant, and the record itself does not
// reject a mixture.
struct ProvisionCertificateInput {
  // The item can be named by numeric id, by name or by display id. All three are optional here, so
  // code that needs one has to check for itself that at least one is filled.
  int64_t ItemId = 0;
  std::string ItemName;
  std::string DisplayId;
  std::string AssociationID;
  std::string PrivateKeyPath;
  std::string CertificatePath;
  std::string ChainPath;
  std::string PostProvisionCommand;
  std::vector<F5SSLProfileBinding> F5SSLProfiles;
  bool F5SaveConfig = false;
  std::string F5SyncDeviceGroup;
  // An input rebuilt from its JSON has no IIS part, so code that needs the binding must receive it
  // in the same process or by another route.
  std::optional<IISBindingConfig> IIS;  // not sent
  // The type is written with types:: because the member has the same name; unqualified, the name
  // would change its meaning inside the struct, which C++ does not allow. The same holds for the
  // other members named after their type.
  types::CertificateFormat CertificateFormat;
  std::string Password;
  std::string KeyAlias;
  std::string CertificateName;
  std::string KeyVaultName;
  std::string CertificateArn;
  std::string LocationScope;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item_id,omitempty")");
    MV_FIELD(ItemName, R"(json:"item_name,omitempty")");
    MV_FIELD(DisplayId, R"(json:"display_id,omitempty")");
    MV_FIELD(AssociationID, R"(json:"association_id,omitempty")");
    MV_FIELD(PrivateKeyPath, R"(json:"private_key_path,omitempty")");
    MV_FIELD(CertificatePath, R"(json:"certificate_path,omitempty")");
    MV_FIELD(ChainPath, R"(json:"chain_path,omitempty")");
    MV_FIELD(PostProvisionCommand, R"(json:"post_provision_command,omitempty")");
    MV_FIELD(F5SSLProfiles, R"(json:"f5_ssl_profiles,omitempty")");
    MV_FIELD(F5SaveConfig, R"(json:"f5_save_config,omitempty")");
    MV_FIELD(F5SyncDeviceGroup, R"(json:"f5_sync_device_group,omitempty")");
    // The field is still listed although its tag keeps it out of the JSON, so the description
    // covers all members of the struct.
    MV_FIELD(IIS, R"(json:"-")");
    MV_FIELD(CertificateFormat, R"(json:"certificate_format,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
    MV_FIELD(KeyAlias, R"(json:"key_alias,omitempty")");
    MV_FIELD(CertificateName, R"(json:"certificate_name,omitempty")");
    MV_FIELD(KeyVaultName, R"(json:"key_vault_name,omitempty")");
    MV_FIELD(CertificateArn, R"(json:"certificate_arn,omitempty")");
    MV_FIELD(LocationScope, R"(json:"location_scope,omitempty")");
  }
};

// When a certificate was provisioned, on which hosts, and with what outcome. Both messages are
// plain texts and there is no separate success flag, so nothing in the record prevents both from
// being filled or both from being empty.
struct CertificateProvisioningInfo {
  Time ProvisionedAt;
  std::vector<std::string> HostNames;
  std::string SuccessMessage;
  std::string FailMessage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ProvisionedAt, R"(json:"provisioned_at")");
    MV_FIELD(HostNames, R"(json:"host_names,omitempty")");
    // An empty tag means the key is the member name itself, so these two are written as
    // "SuccessMessage" and "FailMessage" beside snake_case neighbours. Renaming either member
    // therefore changes the JSON.
    MV_FIELD(SuccessMessage, "");
    MV_FIELD(FailMessage, "");
  }
};

// The result of a provisioning; one result per association in Results when
// several were provisioned.
struct ProvisionCertificateOutput {
  types::CertificateProvisioningInfo CertificateProvisioningInfo;
  std::string AssociationID;
  std::string TargetName;
  // A vector of the type being defined is allowed because std::vector accepts an incomplete
  // element type in a member declaration. A std::array or std::optional of the same type would not
  // compile here.
  std::vector<ProvisionCertificateOutput> Results;
  void Reflect(reflect::DeferredFields auto& f) {
    // Embedding puts the keys of the inner record beside those of this one: "provisioned_at" and
    // "host_names" stand at the same level as "association_id". A new field here must not reuse
    // one of those keys.
    MV_EMBED(CertificateProvisioningInfo);
    MV_FIELD(AssociationID, R"(json:"association_id,omitempty")");
    MV_FIELD(TargetName, R"(json:"target_name,omitempty")");
    MV_FIELD(Results, R"(json:"results,omitempty")");
  }
};

// ---- scans and discovery ----

struct CertificateScanTarget {
  // The key of the second field is "portRanges" in camel case, while the scan input around it uses
  // "default_port_ranges". The tags are the wire names, so the two spellings must stay as they
  // are.
  std::string Host;
  std::string PortRanges;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Host, R"(json:"host")");
    MV_FIELD(PortRanges, R"(json:"portRanges")");
  }
};

// The settings of one TLS scan. No tag here has omitempty, so zero values are written too: an
// input without a worker count carries "max_workers" as 0, and the receiver sees an explicit 0
// rather than a missing key.
struct CertificateScanInput {
  std::string DefaultPortRanges;
  std::vector<CertificateScanTarget> Targets;
  std::vector<std::string> ExcludeHosts;
  std::string Folder;
  int64_t MaxWorkers = 0;
  Duration MaxDialTimout;  // the platform's own spelling
  Duration MaxScanDuration;
  // The key is "expiration-events" with a hyphen, unlike the underscores of the other keys in this
  // record and of "expiration_events" in the certificate records. The limits on the number and
  // lead time of events are enforced by ValidateExpirationEvents, which this record does not call.
  std::vector<CertificateExpirationEvent> ExpirationEvents;
  std::string ProtectionKey;
  bool Debug = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DefaultPortRanges, R"(json:"default_port_ranges")");
    MV_FIELD(Targets, R"(json:"targets")");
    MV_FIELD(ExcludeHosts, R"(json:"exclude_hosts")");
    MV_FIELD(Folder, R"(json:"folder")");
    MV_FIELD(MaxWorkers, R"(json:"max_workers")");
    MV_FIELD(MaxDialTimout, R"(json:"max_dial_timout")");
    MV_FIELD(MaxScanDuration, R"(json:"max_scan_duration")");
    MV_FIELD(ExpirationEvents, R"(json:"expiration-events")");
    MV_FIELD(ProtectionKey, R"(json:"protection_key")");
    MV_FIELD(Debug, R"(json:"debug")");
  }
};

// Counts reported after a successful scan. Each is left out when zero, so a scan that updated 4
// certificates on 2 hosts and added none writes only "updated" and "hosts". A reader must take a
// missing count as 0.
struct CertificateScanningSuccessDetails {
  int64_t Added = 0;
  int64_t Updated = 0;
  int64_t Hosts = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Added, R"(json:"added,omitempty")");
    MV_FIELD(Updated, R"(json:"updated,omitempty")");
    MV_FIELD(Hosts, R"(json:"hosts,omitempty")");
  }
};

// The records in which a sub-domain discovery source answers. They belong
// to the certificate-discovery component; the platform's discovery
// operation carries them.

// SHA-256 of a certificate's DER form, written as a list of 32 numbers.
struct CertFingerprint {
  // The braces zero all 32 bytes; without them a default-made fingerprint would hold indeterminate
  // values. The fixed size also means that the byte loops in both JSON methods need no length
  // field.
  std::array<uint8_t, 32> bytes{};
  // These two methods replace the field-by-field description, so the type has no Reflect method
  // and is not in the record list below. Keep them in step: what one writes the other must read
  // back to an equal value.
  Result<std::string> MarshalJSON() const;
  Result<void> UnmarshalJSON(std::string_view data);
  // Compares all 32 bytes. An empty fingerprint is thus equal to any other one that was never
  // filled, so equality alone does not show that a fingerprint was read.
  bool operator==(const CertFingerprint&) const = default;
};

// One certificate as a discovery source reports it. All tags are empty, so the member names are
// the JSON keys and renaming a member breaks the exchange with existing readers.
struct CertResult {
  CertFingerprint Fingerprint;
  std::vector<std::string> Domains;
  Time ExpirationDate;
  Time CreatedDate;
  std::string Subject;
  std::string SignatureAlgorithm;
  std::string KeyAlgorithm;
  int KeySize = 0;
  Bytes RawCert;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Fingerprint, "");
    MV_FIELD(Domains, "");
    MV_FIELD(ExpirationDate, "");
    MV_FIELD(CreatedDate, "");
    MV_FIELD(Subject, "");
    MV_FIELD(SignatureAlgorithm, "");
    MV_FIELD(KeyAlgorithm, "");
    MV_FIELD(KeySize, "");
    MV_FIELD(RawCert, "");
  }
};

struct PaginatedCertResults {
  // An element may be empty, so test each one before reading it; the size of the list can exceed
  // the number of certificates in it.
  std::vector<std::optional<CertResult>> Results;
  std::string NextCursor;
  bool HasMore = false;
  // Kept apart from the list: nothing here derives it from Results or compares the two, so whoever
  // fills the page sets both.
  int TotalReturned = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Results, "");
    MV_FIELD(NextCursor, "");
    MV_FIELD(HasMore, "");
    MV_FIELD(TotalReturned, "");
  }
};

// Which page of results is wanted. The defaults, 0 and an empty cursor, ask for the first page in
// the source's own size, so a default-made value is a usable request.
struct PaginationOptions {
  int PageSize = 0;    // 0 or less: the source's default
  std::string Cursor;  // empty: the first page
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PageSize, "");
    MV_FIELD(Cursor, "");
  }
};

// The answer of a discovery source; the page fields sit at its own level.
struct DomainList {
  std::string BaseDomain;
  std::vector<std::string> SubDomains;
  bool Truncated = false;
  // A full member in C++ but flattened in the JSON, so code reads PaginatedCertResults.HasMore
  // while the text has "HasMore" directly beside "base_domain".
  types::PaginatedCertResults PaginatedCertResults;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(BaseDomain, R"(json:"base_domain,omitempty")");
    MV_FIELD(SubDomains, R"(json:"sub_domains,omitempty")");
    MV_FIELD(Truncated, R"(json:"truncated,omitempty")");
    MV_EMBED(PaginatedCertResults);
  }
};

// Asks one discovery service about one domain. The paging options are nested under their own key
// here, in contrast to DomainList, whose page fields are merged into the outer object.
struct DomainDiscoveryRequest {
  std::string Domain;
  std::string DiscoveryService;
  types::PaginationOptions PaginationOptions;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Domain, R"(json:"domain")");
    MV_FIELD(DiscoveryService, R"(json:"discovery_service")");
    MV_FIELD(PaginationOptions, R"(json:"pagination_options")");
  }
};

struct DomainDiscoveryResult {
  // Empty when there is no list at all, which differs from a present list without sub-domains.
  // Test it before use; the source and completeness texts can be filled in either case.
  std::optional<types::DomainList> DomainList;
  std::string Source;
  std::string Completeness;
  std::string CompletenessReason;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DomainList, R"(json:"domain_list,omitempty")");
    MV_FIELD(Source, R"(json:"source,omitempty")");
    MV_FIELD(Completeness, R"(json:"completeness,omitempty")");
    MV_FIELD(CompletenessReason, R"(json:"completeness_reason,omitempty")");
  }
};

// ---- ACME DNS-01 propagation ----

struct ACMEDNSPropagationSettings {
  // An IPv6 address needs brackets, as in "[::1]:53"; without them its colons make the split fail.
  // Host names are rejected, and the port cannot be left out.
  std::vector<std::string> DNSResolvers;  // "ip:port"
  // True on its own is enough for IsSet, so with any challenge other than "dns"
  // ValidateForChallenge refuses it even when the other fields are empty.
  bool DNSSkipPrecheck = false;
  Duration DNSPropagationWait;  // at most one hour
  Duration DNSTimeout;          // 1 to 120 seconds when set
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DNSResolvers, R"(json:"dns_resolvers,omitempty")");
    MV_FIELD(DNSSkipPrecheck, R"(json:"dns_skip_precheck,omitempty")");
    MV_FIELD(DNSPropagationWait, R"(json:"dns_propagation_wait,omitempty")");
    MV_FIELD(DNSTimeout, R"(json:"dns_timeout,omitempty")");
  }
};

// Absent settings are not set and pass every check.
bool IsSet(const ACMEDNSPropagationSettings* s);
// Checks the wait first, then the timeout, then the resolvers in list order, and returns only the
// first problem. A caller that corrects one field may therefore get a different error on the next
// call.
Result<void> Validate(const ACMEDNSPropagationSettings* s);
// Validate, then: settings are allowed only with the "dns" challenge.
Result<void> ValidateForChallenge(const ACMEDNSPropagationSettings* s, std::string_view challenge);

// ---- details of certificate events ----

struct CertificateEventDetails {
  // The parent issuer is left out when 0, so 0 cannot be told from no issuer; the expiry time and
  // the description carry no omitempty.
  Time ExpiresAt;
  std::string Description;
  int64_t ParentPKICertificateIssuer = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ExpiresAt, R"(json:"expires_at")");
    MV_FIELD(Description, R"(json:"description")");
    MV_FIELD(ParentPKICertificateIssuer, R"(json:"parent_pki_certificate_issuer,omitempty")");
  }
};

// Every field is left out when empty, so a default-made record becomes an empty object. The issuer
// key is "parent_certificate_issuer_item_id", not the "parent_pki_certificate_issuer" of
// CertificateEventDetails, so a reader of both events has to look up two keys.
struct CertificateErrorEventDetails {
  std::string ItemDescription;
  std::string Message;
  int64_t ParentCertificateIssuerItemID = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemDescription, R"(json:"item_description,omitempty")");
    MV_FIELD(Message, R"(json:"message,omitempty")");
    MV_FIELD(ParentCertificateIssuerItemID, R"(json:"parent_certificate_issuer_item_id,omitempty")");
  }
};

// Carries just the target of a provisioning event; without a name the object is empty.
struct CertificateProvisioningDetails {
  std::string TargetName;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(TargetName, R"(json:"target_name,omitempty")"); }
};

// An expiry notice for a certificate of a gateway cluster. Only the display name may be missing;
// readers can count on the other keys, though their values may be empty.
struct GatewayCertificateEventDetails {
  std::string GatewayClusterId;
  std::string GatewayDisplayName;
  std::string CommonName;
  std::string CertificateName;
  Time ExpirationDate;
  int64_t NotificationDays = 0;
  std::string Source;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GatewayClusterId, R"(json:"gateway_cluster_id")");
    MV_FIELD(GatewayDisplayName, R"(json:"gateway_display_name,omitempty")");
    MV_FIELD(CommonName, R"(json:"common_name")");
    MV_FIELD(CertificateName, R"(json:"certificate_name")");
    MV_FIELD(ExpirationDate, R"(json:"expiration_date")");
    MV_FIELD(NotificationDays, R"(json:"notification_days")");
    MV_FIELD(Source, R"(json:"source")");
  }
};

// Same layout as the gateway record, with the cluster id and display name under "kmip_" keys. The
// remaining five keys are identical in both, so a change to one of those should be made in both
// records to keep shared readers working.
struct KMIPCertificateEventDetails {
  std::string KMIPClusterId;
  std::string KMIPDisplayName;
  std::string CommonName;
  std::string CertificateName;
  Time ExpirationDate;
  int64_t NotificationDays = 0;
  std::string Source;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(KMIPClusterId, R"(json:"kmip_cluster_id")");
    MV_FIELD(KMIPDisplayName, R"(json:"kmip_display_name,omitempty")");
    MV_FIELD(CommonName, R"(json:"common_name")");
    MV_FIELD(CertificateName, R"(json:"certificate_name")");
    MV_FIELD(ExpirationDate, R"(json:"expiration_date")");
    MV_FIELD(NotificationDays, R"(json:"notification_days")");
    MV_FIELD(Source, R"(json:"source")");
  }
};

// An expiry notice for an injector's certificate. It has no common name or source, and no field is
// optional in the JSON. The fingerprint is a text here, unlike CertFingerprint with its list of
// numbers, so the two forms cannot be compared without conversion.
struct InjectorCertificateEventDetails {
  std::string InstallationID;
  std::string InjectorNamespace;
  std::string InjectorName;
  std::string FingerprintSHA256;
  std::string Threshold;
  Time ExpirationDate;
  int64_t NotificationDays = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(InstallationID, R"(json:"installation_id")");
    MV_FIELD(InjectorNamespace, R"(json:"injector_namespace")");
    MV_FIELD(InjectorName, R"(json:"injector_name")");
    MV_FIELD(FingerprintSHA256, R"(json:"fingerprint_sha256")");
    MV_FIELD(Threshold, R"(json:"threshold")");
    MV_FIELD(ExpirationDate, R"(json:"expiration_date")");
    MV_FIELD(NotificationDays, R"(json:"notification_days")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in cert_provisioning.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_CERT_PROVISIONING_RECORDS(X)     \
  X(morvelin::types::F5SSLProfileBinding)               \
  X(morvelin::types::IISBindingConfig)                  \
  X(morvelin::types::ProvisionCertificateInput)         \
  X(morvelin::types::CertificateProvisioningInfo)       \
  X(morvelin::types::ProvisionCertificateOutput)        \
  X(morvelin::types::CertificateScanTarget)             \
  X(morvelin::types::CertificateScanInput)              \
  X(morvelin::types::CertificateScanningSuccessDetails) \
  X(morvelin::types::CertResult)                        \
  X(morvelin::types::PaginatedCertResults)              \
  X(morvelin::types::PaginationOptions)                 \
  X(morvelin::types::DomainList)                        \
  X(morvelin::types::DomainDiscoveryRequest)            \
  X(morvelin::types::DomainDiscoveryResult)             \
  X(morvelin::types::ACMEDNSPropagationSettings)        \
  X(morvelin::types::CertificateEventDetails)           \
  X(morvelin::types::CertificateErrorEventDetails)      \
  X(morvelin::types::CertificateProvisioningDetails)    \
  X(morvelin::types::GatewayCertificateEventDetails)    \
  X(morvelin::types::KMIPCertificateEventDetails)       \
  X(morvelin::types::InjectorCertificateEventDetails)
// Stands outside the namespace because the list spells out full names. F5SSLProfileType and
// CertFingerprint are not listed, since neither has a Reflect method of its own.
MORVELIN_TYPES_CERT_PROVISIONING_RECORDS(MORVELIN_REFLECT_EXTERN)
