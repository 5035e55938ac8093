// The parameter types of the certificate-authority and DNS-provider target
// kinds: ZeroSSL, GlobalSign GCC, GlobalSign Atlas, GoDaddy, custom DNS,
// Sectigo, and the three ACME authorities (DigiCert, Google Trust, Let's
// Encrypt) with their DNS-01 settings. Same interface as target_params.h.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/commands/targets/target_params.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::commands {

// A duration text ("5m", "90s"); anything else, the empty text included:
// "invalid duration format: %v" naming the text.
Result<Duration> parseCATimeout(const std::string& text);

// The IMAP mailbox from which a certificate authority's validation e-mail is read.
struct EmailValidationArgs {
  std::string ImapUsername;
  std::string ImapPassword;
  std::string ImapFQDN;
  std::string ImapPort = "993";
  void Reflect(reflect::DeferredFields auto& f) {
    f("ImapUsername", ImapUsername,
      R"(cli:"*u,imap-username" usage:"Username to access the IMAP service" json:"imap-username")");
    f("ImapPassword", ImapPassword,
      R"(cli:"*p,imap-password" usage:"Password to access the IMAP service" json:"imap-password")");
    f("ImapFQDN", ImapFQDN, R"(cli:"*imap-fqdn" usage:"FQDN of the IMAP service" json:"imap-fqdn")");
    f("ImapPort", ImapPort, R"(cli:"imap-port" dft:"993" usage:"Port of the IMAP service" json:"imap-port")");
  }
  types::EmailValidationDetails details() const {
    return {.User = ImapUsername, .Password = ImapPassword, .FQDN = ImapFQDN, .Port = ImapPort};
  }
};

struct EmailValidationArgsZeroSSL {
  EmailValidationArgs Mailbox;
  std::string ImapValidationEmail;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("EmailValidationArgs", Mailbox);
    f("ImapValidationEmail", ImapValidationEmail,
      R"(cli:"imap-validation-email" usage:"Email to use when asking ZeroSSL to send a validation email, if empty will use username" json:"imap-target-email")");
  }
};

struct ZeroSSLTargetArgs {
  static constexpr targetKind kKind = targetKind::ZeroSSL;
  std::string APIKey;
  std::string Timeout = "5m";
  EmailValidationArgsZeroSSL Email;
  void Reflect(reflect::DeferredFields auto& f) {
    f("APIKey", APIKey, R"(cli:"*a,api-key" usage:"API Key of the ZeroSSLTarget account" json:"api-key")");
    f("Timeout", Timeout, R"(cli:"timeout" dft:"5m" usage:"Timeout waiting for certificate validation" json:"timeout")");
    f.Embed("EmailValidationArgsZeroSSL", Email);
  }
  Result<void> preRun(bool&, bool) { return {}; }
  Result<void> buildTargetDetails(TargetDetails& out);
};

struct GlobalSignTargetArgs {
  static constexpr targetKind kKind = targetKind::GlobalSign;
  std::string Username;
  std::string Password;
  std::string ProfileID;
  std::string ContactFirstName;
  std::string ContactLastName;
  std::string ContactPhone;
  std::string ContactEmail;
  std::string Timeout = "5m";
  void Reflect(reflect::DeferredFields auto& f) {
    f("Username", Username, R"(cli:"*u,username" usage:"Username of the GlobalSign GCC account" json:"username")");
    f("Password", Password, R"(cli:"*p,password" usage:"Password of the GlobalSign GCC account" json:"password")");
    f("ProfileID", ProfileID,
      R"(cli:"*i,profile-id" usage:"Profile ID of the GlobalSign GCC account" json:"profile-id")");
    f("ContactFirstName", ContactFirstName,
      R"(cli:"*f,contact-first-name" usage:"First name of the GlobalSign GCC account contact" json:"contact-first-name")");
    f("ContactLastName", ContactLastName,
      R"(cli:"*l,contact-last-name" usage:"Last name of the GlobalSign GCC account contact" json:"contact-last-name")");
    f("ContactPhone", ContactPhone,
      R"(cli:"*contact-phone" usage:"Telephone of the GlobalSign GCC account contact" json:"contact-phone")");
    f("ContactEmail", ContactEmail,
      R"(cli:"*e,contact-email" usage:"Email of the GlobalSign GCC account contact" json:"contact-email")");
    f("Timeout", Timeout, R"(cli:"timeout" dft:"5m" usage:"Timeout waiting for certificate validation" json:"timeout")");
  }
  Result<void> preRun(bool&, bool) { return {}; }
  Result<void> buildTargetDetails(TargetDetails& out);
};

struct GlobalSignAtlasTargetArgs {
  static constexpr targetKind kKind = targetKind::GlobalSignAtlas;
  std::string APIKey;
  std::string APISecret;
  std::string MutualTLSCertificateFilePath;
  std::string MutualTLSCertificateData;
  std::string MutualTLSKeyFilePath;
  std::string MutualTLSKeyData;
  std::string Timeout = "5m";
  void Reflect(reflect::DeferredFields auto& f) {
    f("APIKey", APIKey, R"(cli:"*a,api-key" usage:"API Key of the GlobalSign Atlas account" json:"api-key")");
    f("APISecret", APISecret,
      R"(cli:"*s,api-secret" usage:"API Secret of the GlobalSign Atlas account" json:"api-secret")");
    f("MutualTLSCertificateFilePath", MutualTLSCertificateFilePath,
      R"(cli:"mtls-cert-file-path" usage:"Path to the Mutual TLS Certificate of the GlobalSign Atlas account, either mtls-cert-file-path or tls-cert-data-base64 must be supplied" json:"-")");
    f("MutualTLSCertificateData", MutualTLSCertificateData,
      R"(cli:"mtls-cert-data-base64" usage:"Mutual TLS Certificate contents of the GlobalSign Atlas account encoded in base64, either mtls-cert-file-path or mtls-cert-data-base64 must be supplied" json:"mtls-cert-data-base64")");
    f("MutualTLSKeyFilePath", MutualTLSKeyFilePath,
      R"(cli:"mtls-key-file-path" usage:"Path to the Mutual TLS Key of the GlobalSign Atlas account, either mtls-key-file-path or mtls-key-data-base64 must be supplied" json:"-")");
    f("MutualTLSKeyData", MutualTLSKeyData,
      R"(cli:"mtls-key-data-base64" usage:"Mutual TLS Key contents of the GlobalSign Atlas account encoded in base64, either mtls-key-file-path or mtls-key-data-base64 must be supplied" json:"mtls-key-data-base64")");
    f("Timeout", Timeout, R"(cli:"timeout" dft:"5m" usage:"Timeout waiting for certificate validation" json:"timeout")");
  }
  // globalsignAtlasPreRunValidation: files in relay context, the two
  // either-or pairs, then the files read into the base64 data.
  Result<void> preRun(bool&, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
};

// The customer id is checked only on the group's commands.
template <bool CheckCustomerID>
struct GodaddyTargetArgsOf {
  static constexpr targetKind kKind = targetKind::Godaddy;
  std::string Key;
  std::string Secret;
  std::string Timeout = "5m";
  EmailValidationArgs Mailbox;
  std::string CustomerID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Key", Key, R"(cli:"*a,api-key" usage:"Key of the api credentials to the Godaddy account" json:"api-key")");
    f("Secret", Secret, R"(cli:"*s,secret" usage:"Secret of the api credentials to the Godaddy account" json:"secret")");
    f("Timeout", Timeout, R"(cli:"timeout" dft:"5m" usage:"Timeout waiting for certificate validation" json:"timeout")");
    f.Embed("EmailValidationArgs", Mailbox);
    f("CustomerID", CustomerID,
      R"x(cli:"customer-id" usage:"Customer ID (ShopperId) required for renewal of imported certificates" json:"customer_id")x");
  }
  Result<void> preRun(bool&, bool) {
    if constexpr (CheckCustomerID) return validateTargetDetails();
    return {};
  }
  // The customer id: empty, or a base-10 number of at most 10 characters.
  Result<void> validateTargetDetails() const;
  Result<void> buildTargetDetails(TargetDetails& out);
};
using GodaddyTargetArgs = GodaddyTargetArgsOf<false>;
using GodaddyGroupTargetArgs = GodaddyTargetArgsOf<true>;

struct CustomDnsTargetParams {
  static constexpr targetKind kKind = targetKind::CustomDns;
  std::string ProviderType;
  std::map<std::string, std::string> Parameters;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ProviderType", ProviderType,
      R"x(cli:"*provider-type" usage:"DNS provider code of the ACME DNS-01 solver (e.g. infoblox, route53, azion); see https://docs.morvelin.io/targets/custom-dns-providers for the list of providers" json:"provider-type")x");
    f("Parameters", Parameters,
      R"x(cli:"*dns-parameter" usage:"DNS provider parameter as KEY=VALUE, the name of the environment variable the provider reads; repeat for several parameters (e.g. --dns-parameter INFOBLOX_HOST=infoblox.example.com --dns-parameter INFOBLOX_USERNAME=admin)" json:"dns-parameter")x");
  }
  // verifyCustomDnsTargetParameters: validateParams; warns when parameters are given.
  Result<void> preRun(bool& warn, bool curl);
  // validateProviderType (normalising in place), then the parameter map.
  Result<void> validateParams();
  Result<void> buildTargetDetails(TargetDetails& out);
};

struct SectigoTargetArgs {
  static constexpr targetKind kKind = targetKind::Sectigo;
  std::string Username;
  std::string Password;
  std::string CustomerUri;
  int64_t OrganizationId = 0;
  int64_t CertificateProfileID = 0;
  std::string ExternalRequester;
  std::string Timeout = "5m";
  void Reflect(reflect::DeferredFields auto& f) {
    f("Username", Username, R"(cli:"*u,username" usage:"Username of the Sectigo account" json:"username")");
    f("Password", Password, R"(cli:"*p,password" usage:"Password of the Sectigo account user" json:"password")");
    f("CustomerUri", CustomerUri,
      R"(cli:"*c,customer-uri" usage:"Customer Uri of the Sectigo account" json:"customer-uri")");
    f("OrganizationId", OrganizationId,
      R"(cli:"*o,organization-id" usage:"Organization ID of the Sectigo account" json:"organization-id")");
    f("CertificateProfileID", CertificateProfileID,
      R"(cli:"*i,certificate-profile-id" usage:"Certificate Profile ID in Sectigo account" json:"certificate-profile-id")");
    f("ExternalRequester", ExternalRequester,
      R"(cli:"*e,external-requester" usage:"External Requester - a comma separated list of emails" json:"external-requester")");
    f("Timeout", Timeout, R"(cli:"timeout" dft:"5m" usage:"Timeout waiting for certificate validation" json:"timeout")");
  }
  // The password is asked outside relay context when given empty.
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
};

// ---- the ACME authorities ------------------------------------------------------

// The DNS propagation settings of a DNS-01 challenge.
struct ACMEDNSPropagationParams {
  std::vector<std::string> DNSResolvers;
  bool DNSSkipPrecheck = false;
  std::string DNSPropagationWait;
  std::string DNSTimeout;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DNSResolvers", DNSResolvers,
      R"x(cli:"dns-resolvers" usage:"Custom DNS resolver as ip:port for the DNS-01 pre-check; repeat the flag for several resolvers. If omitted, the system resolvers are used. DNS challenge only" json:"dns-resolvers")x");
    f("DNSSkipPrecheck", DNSSkipPrecheck,
      R"(cli:"dns-skip-precheck" dft:"false" usage:"Skip DNS TXT pre-check before CA validation. If --dns-propagation-wait is omitted and this flag is set, gateway waits 30s before CA validation. DNS challenge only" json:"dns-skip-precheck")");
    f("DNSPropagationWait", DNSPropagationWait,
      R"x(cli:"dns-propagation-wait" usage:"Fixed wait after TXT publish (e.g. 30s, 2m). If omitted with pre-check on, no extra sleep (polling only). If omitted with --dns-skip-precheck, gateway uses 30s. DNS challenge only" json:"dns-propagation-wait")x");
    f("DNSTimeout", DNSTimeout,
      R"x(cli:"dns-timeout" usage:"Timeout of each DNS query of the pre-check (e.g. 10s), not of the whole polling. Ignored with --dns-skip-precheck. DNS challenge only" json:"dns-timeout")x");
  }
  Result<types::ACMEDNSPropagationSettings> buildSettings() const;
  Result<types::ACMEDNSPropagationSettings> buildSettingsForChallenge(const std::string& challenge) const;
};

// The DNS-01 settings: the target that holds the DNS provider's credentials
// and the zone identifiers that provider needs.
struct ACMEDNSTargetFlags {
  std::string DNSTargetName;
  std::string HostedZone;
  std::string DNSZone;
  std::string ResourceGroup;
  std::string GCPProject;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DNSTargetName", DNSTargetName,
      R"x(cli:"dns-target-creds" nonBlank:"true" usage:"Name of an existing cloud target that holds DNS provider credentials (supported: [AWS/Azure/GCP/Cloudflare/custom-dns]). Relevant only when --acme-challenge=dns" json:"dns-target-creds")x");
    f("HostedZone", HostedZone,
      R"(cli:"hosted-zone" usage:"Hosted zone identifier. Relevant only when --acme-challenge=dns and the DNS credentials target is AWS" json:"hosted-zone")");
    f("DNSZone", DNSZone,
      R"(cli:"dns-zone" usage:"Cloudflare DNS zone identifier. Relevant only when --acme-challenge=dns and the DNS credentials target is Cloudflare" json:"dns-zone")");
    f("ResourceGroup", ResourceGroup,
      R"(cli:"resource-group" usage:"Azure resource group name. Relevant only when --acme-challenge=dns and the DNS credentials target is Azure" json:"resource-group")");
    f("GCPProject", GCPProject,
      R"(cli:"gcp-project" usage:"GCP project ID. Optional - can be derived from service account. Relevant only when --acme-challenge=dns and the DNS credentials target is GCP" json:"gcp-project")");
  }
  // The type of the DNS credentials target; empty without --dns-target-creds
  // (no call). "failed to get DNS target '%s': %w", "target '%s' has no
  // target data".
  Result<std::string> lookup(sdk::Client& client) const;
  template <class D>
  void fill(D& d) const {
    d.DNSTargetName = DNSTargetName;
    d.HostedZone = HostedZone;
    d.DNSZone = DNSZone;
    d.ResourceGroup = ResourceGroup;
    d.GCPProject = GCPProject;
  }
};

// The CertCentral key: a given value stays (from the command line: true);
// otherwise, when a prompt is allowed and the console interactive, the
// trimmed answer of `prompt` (false); else empty.
Result<std::pair<std::string, bool>> resolveCertCentralAPIKeyInput(
    const std::string& current, bool promptAllowed, bool interactive,
    const std::function<Result<std::string>(std::string_view)>& prompt);

inline constexpr const char* kEabTimeoutTag =
    R"x(cli:"timeout" dft:"5m" usage:"Timeout waiting for certificate validation (default: 5m, min: 1m, max: 1h)" json:"timeout")x";

struct DigiCertTargetParams {
  static constexpr targetKind kKind = targetKind::DigiCert;
  std::string DirectoryType = "us-production";
  std::string ChallengeType = "dns";
  std::string Email;
  std::string EABKeyID;
  std::string EABHMACKey;
  std::string CertCentralAPIKey;
  ACMEDNSTargetFlags Dns;
  std::string Timeout = "5m";
  ACMEDNSPropagationParams Propagation;
  // Settled by resolveStored; never a flag.
  std::string dnsTargetType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DirectoryType", DirectoryType,
      R"(cli:"digicert-url" dft:"us-production" usage:"DigiCert ACME endpoint selector. Options: [us-production/eu-production/us-demo/eu-demo]" json:"digicert-url")");
    f("ChallengeType", ChallengeType,
      R"(cli:"acme-challenge" dft:"dns" usage:"ACME challenge type. Options: [dns/http]" json:"acme-challenge")");
    f("Email", Email, R"(cli:"*e,email" usage:"Email address for ACME account registration" json:"email")");
    f("EABKeyID", EABKeyID,
      R"x(cli:"eab-key-id" usage:"DigiCert External Account Binding key identifier (required until first issuance bootstrap)" json:"eab-key-id")x");
    f("EABHMACKey", EABHMACKey,
      R"x(cli:"eab-hmac-key" usage:"DigiCert External Account Binding HMAC key (required until first issuance bootstrap)" json:"eab-hmac-key")x");
    f("CertCentralAPIKey", CertCentralAPIKey,
      R"x(cli:"cert-central-api-key" usage:"DigiCert CertCentral API key. Optional - when set, certificate renewal reissues the existing DigiCert order instead of placing a new (billable) order. DNS challenge and production endpoints only. On target update pass it again to keep it, omitting it clears it" json:"cert-central-api-key")x");
    f.Embed("ACMEDNSTargetFlags", Dns);
    f("Timeout", Timeout, kEabTimeoutTag);
    f.Embed("ACMEDNSPropagationParams", Propagation);
  }
  void applyDefaults() {
    if (DirectoryType.empty()) DirectoryType = "us-production";
    if (ChallengeType.empty()) ChallengeType = "dns";
    if (Timeout.empty()) Timeout = "5m";
  }
  // Asks the CertCentral key when allowed; true when it came from the
  // command line.
  Result<bool> promptCertCentralAPIKey(bool curl);
  // The account's create command asks and checks in its own pre-run
  // (ca_target_commands.h); nothing is left for the template's.
  Result<void> preRun(bool&, bool) { return {}; }
  Result<void> resolveStored(sdk::Client& client, const std::string&, bool) {
    MORVELIN_TRY(type, Dns.lookup(client));
    dnsTargetType = std::move(type);
    return {};
  }
  Result<void> buildTargetDetails(TargetDetails& out);
};

struct GoogleTrustTargetParams {
  static constexpr targetKind kKind = targetKind::GoogleTrust;
  std::string Environment = "production";
  std::string ChallengeType = "dns";
  std::string Email;
  std::string EABKeyID;
  std::string EABHMACKey;
  ACMEDNSTargetFlags Dns;
  std::string Timeout = "5m";
  ACMEDNSPropagationParams Propagation;
  std::string dnsTargetType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Environment", Environment,
      R"(cli:"google-trust-url" dft:"production" usage:"Google Trust directory environment. Options: [production/staging]" json:"google-trust-url")");
    f("ChallengeType", ChallengeType,
      R"(cli:"acme-challenge" dft:"dns" usage:"ACME challenge type. Options: [dns/http]" json:"acme-challenge")");
    f("Email", Email, R"(cli:"*e,email" usage:"Email address for ACME account registration" json:"email")");
    f("EABKeyID", EABKeyID,
      R"x(cli:"eab-key-id" usage:"Google Trust External Account Binding key identifier (create only)" json:"eab-key-id")x");
    f("EABHMACKey", EABHMACKey,
      R"x(cli:"eab-hmac-key" usage:"Google Trust External Account Binding HMAC key (create only)" json:"eab-hmac-key")x");
    f.Embed("ACMEDNSTargetFlags", Dns);
    f("Timeout", Timeout, kEabTimeoutTag);
    f.Embed("ACMEDNSPropagationParams", Propagation);
  }
  void applyDefaults() {
    if (Environment.empty()) Environment = "production";
    if (ChallengeType.empty()) ChallengeType = "dns";
    if (Timeout.empty()) Timeout = "5m";
  }
  // The account's create command asks and checks in its own pre-run
  // (ca_target_commands.h); nothing is left for the template's.
  Result<void> preRun(bool&, bool) { return {}; }
  Result<void> resolveStored(sdk::Client& client, const std::string&, bool) {
    MORVELIN_TRY(type, Dns.lookup(client));
    dnsTargetType = std::move(type);
    return {};
  }
  Result<void> buildTargetDetails(TargetDetails& out);
};

struct LetsEncryptTargetParams {
  static constexpr targetKind kKind = targetKind::LetsEncrypt;
  std::string Environment = "production";
  std::string ChallengeType = "http";
  std::string Email;
  ACMEDNSTargetFlags Dns;
  std::string Timeout = "5m";
  ACMEDNSPropagationParams Propagation;
  std::string dnsTargetType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Environment", Environment,
      R"(cli:"lets-encrypt-url" dft:"production" usage:"Let's Encrypt directory environment. Options: [production/staging]" json:"lets-encrypt-url")");
    f("ChallengeType", ChallengeType,
      R"(cli:"acme-challenge" dft:"http" usage:"ACME challenge type. Options: [http/dns]" json:"acme-challenge")");
    f("Email", Email, R"(cli:"*e,email" usage:"Email address for ACME account registration" json:"email")");
    f.Embed("ACMEDNSTargetFlags", Dns);
    f("Timeout", Timeout,
      R"(cli:"timeout" dft:"5m" usage:"Timeout waiting for certificate validation" json:"timeout")");
    f.Embed("ACMEDNSPropagationParams", Propagation);
  }
  void applyDefaults() {
    if (Environment.empty()) Environment = "production";
    if (ChallengeType.empty()) ChallengeType = "http";
    if (Timeout.empty()) Timeout = "5m";
  }
  // Checked by its create command's own pre-run (ca_target_commands.h).
  Result<void> preRun(bool&, bool) { return {}; }
  Result<void> resolveStored(sdk::Client& client, const std::string&, bool) {
    MORVELIN_TRY(type, Dns.lookup(client));
    dnsTargetType = std::move(type);
    return {};
  }
  Result<void> buildTargetDetails(TargetDetails& out);
};

}  // namespace morvelin::commands
