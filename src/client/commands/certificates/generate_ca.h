// generate-ca and generate-intermediate-ca: a private certificate authority
// built from platform items in one step (keys, certificates, issuers),
// named after a fixed layout below a base folder. generate-intermediate-ca
// deletes what it created when a later step fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"

namespace morvelin::client {
// A forward declaration is enough because RegisterGenerateCACommands takes the registry by
// reference; a file that calls its methods needs the full definition.
class Registry;
}

namespace morvelin::commands {

// The names for one level of the chain. With base "/pki/prod" and kind "root", issuer is
// "/pki/prod/pki/issuers/root/issuer" and key is "/pki/prod/pki/keys/root/key". certFolder differs
// from the other two: it is a folder, and the certificate's full name adds the common name below
// it, as in "/pki/prod/pki/certs/root/cert/prod Root CA".
struct caNames {
  std::string issuer, key, certFolder;
};
// B/pki/issuers/K/issuer, B/pki/keys/K/key, B/pki/certs/K/cert.
caNames buildNames(const std::string& base, const std::string& kind);
// The leaf starts both common names, so a chain called "pki/prod" gives "prod Root CA" and "prod
// Intermediate CA".
std::string extractLeafName(const std::string& base);
// "<leaf> <label> CA", the forbidden characters removed from the part after
// the leaf name.
std::string formatCommonName(const std::string& leaf, const std::string& label, const std::string& forbidden);
// "item named %s already exists" when the platform finds the item.
Result<void> validateItemNotExist(const std::string& name, sdk::Client* client);
// The root certificate's configuration text (standard base64 is sent).
std::string rootCsrConf(const std::string& commonName, int64_t maxPathLen);

// The names of what one run made, for the root and for the intermediate. With omitempty an empty
// name is left out of the JSON, so a reader has to expect missing keys rather than empty strings.
struct GenerateCAOutput {
  std::string RootIssuerName, RootKeyName, RootCertificateName, IntermediateIssuerName, IntermediateKeyName,
      IntermediateCertificateName;
  // The visitor sees only what is handed to it here, so a new member also needs its own call to
  // appear in the output.
  void Reflect(reflect::DeferredFields auto& f) {
    f("RootIssuerName", RootIssuerName, R"(json:"root_issuer_name,omitempty")");
    f("RootKeyName", RootKeyName, R"(json:"root_key_name,omitempty")");
    f("RootCertificateName", RootCertificateName, R"(json:"root_certificate_name,omitempty")");
    f("IntermediateIssuerName", IntermediateIssuerName, R"(json:"intermediate_issuer_name,omitempty")");
    f("IntermediateKeyName", IntermediateKeyName, R"(json:"intermediate_key_name,omitempty")");
    f("IntermediateCertificateName", IntermediateCertificateName, R"(json:"intermediate_certificate_name,omitempty")");
  }
};

struct GenerateCA : client::Command<GenerateCA>,
                    client::RunnerCommand,
                    client::PreRunner,
                    client::GatewayURL,
                    client::ObjectProtected,
                    client::Profile,
                    client::Cmd {
  // The base folder of the whole layout. "pki/prod" and "pki/prod/" lead to the same names under
  // "/pki/prod". A lone "/" is not blank, yet it is refused because it leaves no folder name.
  std::string PkiChainName;
  // This list goes to the intermediate issuer, which signs the leaves. The root issuer gets a
  // single allowed domain instead, the intermediate's common name.
  std::string AllowedDomains;
  std::string ExtendedKeyUsage = "serverauth,clientauth";
  // Matched without regard to case, so "Classic-Key" works. Classic keys are created through the
  // gateway, so that choice also depends on GatewayUrl.
  std::string KeyType = "qmx";
  // Upper-cased before use: "ec256" is sent as EC256. The accepted set depends on KeyType, as
  // EC256 works for a classic key but is refused for qmx.
  std::string Alg = "RSA4096";
  // Must be at least 1, since the root needs room for the intermediate below it. Each level has
  // one less: 3 gives a root certificate with pathlen:3 and an intermediate with pathlen:2, whose
  // issuer then signs with pathlen:1. With 1 the intermediate gets pathlen:0 and its issuer signs
  // with CA:false.
  int64_t MaxPathLen = 1;
  // Kept as text because it is used in two units. Issuers take seconds and the root certificate
  // takes whole days: 36h becomes 129600 seconds but 2 days, so the root is not cut to a single
  // day.
  std::string MaxTTL;
  std::string ProtectionKey;
  int64_t SplitLevel = 3;
  // These have no entry in Reflect, so they are not options of their own. The default
  // ExtendedKeyUsage corresponds to server and client on, code signing off.
  bool serverFlag = false, clientFlag = false, codeSigningFlag = false;
  // Empty until a run has produced a result. Check the returned error before dereferencing it,
  // because reading an empty optional is undefined behaviour.
  std::optional<GenerateCAOutput> out;

  // The dft values in the tags repeat the member initializers, which also apply to objects built
  // directly in C++. Change both together, or the two ways of making the command will disagree.
  void Reflect(reflect::DeferredFields auto& f) {
    f("PkiChainName", PkiChainName,
      R"x(cli:"*n,pki-chain-name" nonBlank:"true" usage:"PKI certificate issuer name" json:"pki-chain-name")x");
    f("AllowedDomains", AllowedDomains,
      R"x(cli:"*allowed-domains" usage:"A list of the allowed domains that clients can request to be included in the certificate (in a comma-delimited list)" json:"allowed-domains")x");
    f("ExtendedKeyUsage", ExtendedKeyUsage,
      R"x(cli:"extended-key-usage" dft:"serverauth,clientauth" usage:"A comma sepereted list of extended key usage for the intermediate (serverauth / clientauth / codesigning)" json:"extended-key-usage")x");
    f("KeyType", KeyType,
      R"x(cli:"key-type" dft:"qmx" usage:"The type of the key to generate (qmx/classic-key)" json:"key-type")x");
    f("Alg", Alg,
      R"x(cli:"a,alg" dft:"RSA4096" usage:"The algorithm (RSA/Elliptic-curve) to use for generating the new key" json:"alg")x");
    f("MaxPathLen", MaxPathLen,
      R"x(cli:"max-path-len" dft:"1" usage:"The maximum number of intermediate certificates that can appear in a certification path" json:"max-path-len")x");
    f("MaxTTL", MaxTTL,
      R"x(cli:"*t,ttl" usage:"The maximum requested Time To Live for issued certificate by default in seconds, supported formats are s,m,h,d." json:"ttl")x");
    f("ProtectionKey", ProtectionKey,
      R"x(cli:"k,protection-key-name" usage:"The name of a key that used to encrypt the secrets values (if empty, the account default protectionKey key will be used)" json:"protection-key-name")x");
    f("SplitLevel", SplitLevel,
      R"x(cli:"s,split-level" dft:"3" usage:"The number of fragments that the item will be split into" json:"split-level")x");
    // Each cast hands over the base as its own type. Plain *this would have the type GenerateCA,
    // whose Reflect is the one already running.
    f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
    f.Embed("ObjectProtected", static_cast<client::ObjectProtected&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "generate-ca"; }
  std::string Endpoint() const { return "generate-ca"; }
  std::string Desc() const override { return "Creates a new PKI CA and Intermediate issuers"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  // The root comes first because its issuer signs the intermediate's certificate. The names of
  // both levels are checked before the first creation, so an intermediate issuer that already
  // exists stops the run while the root is still unmade.
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// Covers a single level, since the parent already exists. An empty ScepURL or IssuerDisplayID is
// dropped from the JSON.
struct GenerateIntermediateCAOutput {
  std::string IssuerName, KeyName, CertificateName, IssuerDisplayID, ScepURL;
  void Reflect(reflect::DeferredFields auto& f) {
    f("IssuerName", IssuerName, R"(json:"issuer_name,omitempty")");
    f("KeyName", KeyName, R"(json:"key_name,omitempty")");
    f("CertificateName", CertificateName, R"(json:"certificate_name,omitempty")");
    f("IssuerDisplayID", IssuerDisplayID, R"(json:"issuer_display_id,omitempty")");
    f("ScepURL", ScepURL, R"(json:"scep_url,omitempty")");
  }
};

// Shares its bases with GenerateCA but offers no key type or protection key option, and it names
// an existing issuer as parent instead of making a root.
struct GenerateIntermediateCA : client::Command<GenerateIntermediateCA>,
                                client::RunnerCommand,
                                client::PreRunner,
                                client::GatewayURL,
                                client::ObjectProtected,
                                client::Profile,
                                client::Cmd {
  std::string BaseName;
  std::string ParentCAName;
  std::string Alg = "RSA4096";
  std::string MaxTTL;
  // Zero is valid here, unlike in GenerateCA: a CA certificate with path length 0 may sign leaves
  // but no further CA below it.
  int64_t MaxPathLen = 0;
  bool EnableScep = false;
  std::string DestinationPath;
  std::string AllowedDomains;
  std::string ExtendedKeyUsage = "serverauth,clientauth";
  std::string CommonName;
  std::string ScepPassword;
  int64_t SplitLevel = 3;
  bool serverFlag = false, clientFlag = false, codeSigningFlag = false;
  // Working state like the three flags above: neither this nor clientFreeReady appears in Reflect,
  // so no option can set them and they start at zero and false in each new object.
  int64_t ttlSeconds = 0;
  bool clientFreeReady = false;
  std::optional<GenerateIntermediateCAOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("BaseName", BaseName,
      R"x(cli:"*n,name" nonBlank:"true" usage:"Base path for derived intermediate CA resources" json:"name" prefixed:"true")x");
    f("ParentCAName", ParentCAName,
      R"x(cli:"parent-ca-name" nonBlank:"true" usage:"Parent PKI certificate issuer name" json:"parent-ca-name")x");
    f("Alg", Alg,
      R"x(cli:"a,alg" dft:"RSA4096" usage:"RSA algorithm for the unexported QMX key (RSA2048 or RSA4096)" json:"alg")x");
    f("MaxTTL", MaxTTL,
      R"x(cli:"t,ttl" usage:"Maximum TTL for certificates issued by the new intermediate issuer, supported formats are s,m,h,d" json:"ttl")x");
    f("MaxPathLen", MaxPathLen,
      R"x(cli:"max-path-len" dft:"0" usage:"The maximum path length of the generated intermediate CA certificate" json:"max-path-len")x");
    f("EnableScep", EnableScep,
      R"x(cli:"enable-scep" usage:"Enable the fixed SCEP Stage 1 profile" json:"enable-scep")x");
    f("DestinationPath", DestinationPath,
      R"x(cli:"destination-path" usage:"Destination path for SCEP-issued leaf certificates" json:"destination-path")x");
    f("AllowedDomains", AllowedDomains,
      R"x(cli:"allowed-domains" usage:"Allowed domains for future leaf issuance" json:"allowed-domains")x");
    f("ExtendedKeyUsage", ExtendedKeyUsage,
      R"x(cli:"extended-key-usage" dft:"serverauth,clientauth" usage:"Extended key usage for future leaf issuance (serverauth / clientauth / codesigning)" json:"extended-key-usage")x");
    f("CommonName", CommonName,
      R"x(cli:"common-name" usage:"Optional Common Name for the intermediate CA certificate" json:"common-name")x");
    f("ScepPassword", ScepPassword,
      R"x(cli:"scep-password" usage:"SCEP static challenge password" json:"scep-password")x");
    f("SplitLevel", SplitLevel,
      R"x(cli:"s,split-level" dft:"3" usage:"The number of fragments that the QMX key will be split into" json:"split-level")x");
    f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
    f.Embed("ObjectProtected", static_cast<client::ObjectProtected&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "generate-intermediate-ca"; }
  std::string Endpoint() const { return "generate-intermediate-ca"; }
  std::string Desc() const override { return "Creates an intermediate CA under an existing parent PKI issuer"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;

  // Takes no sdk client, so it can be called from PreRun, which has none, as well as from Run.
  Result<void> ensureClientFreeInputs(bool curl);
};

void RegisterGenerateCACommands(client::Registry& r);

}  // namespace morvelin::commands
