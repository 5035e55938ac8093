// generate-csr: a certificate signing request for a QMX RSA key or a
// classic RSA/EC key held by the platform, optionally creating that key
// first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/morvelin_api/duz/records.h"
#include "sdk/client.h"

namespace morvelin::commands {

struct generateCsrOutput {
  std::string Data;
  void Reflect(reflect::DeferredFields auto& f) { f("Data", Data, R"x(json:"data,omitempty")x"); }
};

struct generateCsr : client::Command<generateCsr>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Outputter,
                     client::GatewayURL,
                     client::Profile,
                     client::Cmd {
  std::string KeyName;
  bool GenerateKey = false;
  std::string KeyType = "classic-key";
  bool ExportPrivateKey = false;
  std::string Alg;
  std::string HashAlgorithm = "SHA256";
  std::string CommonName;
  std::string CertificateType;
  std::string KeyUsage;
  std::string ExtKeyUsage;
  bool Critical = false;
  std::string Organization;
  std::string Department;
  std::string City;
  std::string State;
  std::string Country;
  std::string DNSNames;
  std::string EmailAddresses;
  std::string IpAddresses;
  std::string URISANs;
  int64_t SplitLevel = 3;
  std::string CustomerFragmentID;
  std::optional<generateCsrOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"The key name" json:"name")x");
    f("GenerateKey", GenerateKey, R"x(cli:"g,generate-key" usage:"Generate a new key for the csr" json:"generate-key")x");
    f("KeyType", KeyType,
      R"x(cli:"*k,key-type" dft:"classic-key" usage:"The type of the key to generate (classic-key/qmx)" json:"key-type")x");
    f("ExportPrivateKey", ExportPrivateKey,
      R"x(cli:"export-private-key" dft:"false" usage:"If set the private key will be provided" json:"export-private-key")x");
    f("Alg", Alg,
      R"x(cli:"a,alg" usage:"The algorithm (RSA/Elliptic-curve) to use for generating the new key" json:"alg")x");
    f("HashAlgorithm", HashAlgorithm,
      R"x(cli:"hash-algorithm" dft:"SHA256" usage:"Specifies the hash algorithm used for the encryption key's operations, available options: [SHA256, SHA384, SHA512] (only for RSA and EC keys)" json:"hash-algorithm")x");
    f("CommonName", CommonName,
      R"x(cli:"*c,common-name" usage:"The common name to be included in the CSR certificate" json:"common-name")x");
    f("CertificateType", CertificateType,
      R"x(cli:"certificate-type" usage:"A comma-separated list of certificate types to include in the CSR (ssl-client/ssl-server/certificate-signing)" json:"certificate-type")x");
    f("KeyUsage", KeyUsage,
      R"x(cli:"key-usage" usage:"A comma-separated list of key usages to include in the CSR (digitalSignature/contentCommitment/keyEncipherment/dataEncipherment/keyAgreement/keyCertSign/cRLSign/encipherOnly/decipherOnly)" json:"key-usage")x");
    f("ExtKeyUsage", ExtKeyUsage,
      R"x(cli:"ext-key-usage" usage:"A comma-separated list of extended key usages to include in the CSR (clientAuth/serverAuth/codeSigning)" json:"ext-key-usage")x");
    f("Critical", Critical,
      R"x(cli:"critical" usage:"Add critical to the key usage extension (will be false if not added)" json:"critical")x");
    f("Organization", Organization, R"x(cli:"org" usage:"The organization to be included in the CSR" json:"org")x");
    f("Department", Department, R"x(cli:"dep" usage:"The department to be included in the CSR" json:"dep")x");
    f("City", City, R"x(cli:"city" usage:"The city to be included in the CSR" json:"city")x");
    f("State", State, R"x(cli:"state" usage:"The state to be included in the CSR" json:"state")x");
    f("Country", Country, R"x(cli:"country" usage:"The country to be included in the CSR" json:"country")x");
    f("DNSNames", DNSNames,
      R"x(cli:"alt-names" usage:"A comma-separated list of dns alternative names" json:"alt-names")x");
    f("EmailAddresses", EmailAddresses,
      R"x(cli:"email-addresses" usage:"A comma-separated list of email addresses alternative names" json:"email-addresses")x");
    f("IpAddresses", IpAddresses,
      R"x(cli:"ip-addresses" usage:"A comma-separated list of ip addresses alternative names" json:"ip-addresses")x");
    f("URISANs", URISANs,
      R"x(cli:"uri-sans" usage:"A comma-separated list of uri alternative names" json:"uri-sans")x");
    f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
    f("SplitLevel", SplitLevel,
      R"x(cli:"s,split-level" dft:"3" usage:"The number of fragments that the item will be split into (not includes customer fragment, relevant only for qmx keys)" json:"split-level")x");
    f("CustomerFragmentID", CustomerFragmentID,
      R"x(cli:"f,customer-frg-id" usage:"The customer fragment ID that will be used to create the key (if empty, the key will be created independently of a customer fragment, relevant only for qmx keys)" json:"customer-frg-id")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "generate-csr"; }
  std::string Endpoint() const { return "generate-csr"; }
  std::string Desc() const override { return "Generate a new CSR"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  // The CSR input, in the order the checks read it.
  duz::GenerateCSRRequestParams csrParams() const;
};

// An empty algorithm passes; otherwise one of the RSA and EC types a CSR
// can use.
Result<void> validateCSRKeyAlgorithm(const std::string& alg);

// create-classic-key's pre-run and run with only a name, gateway URL and
// algorithm: the key gets create-classic-key's defaults.
Result<void> createClassicKeyHelper(const client::RunContext& ctx, sdk::Client* client, const std::string& name,
                                    const std::string& gatewayUrl, bool curl, const std::string& alg);

}  // namespace morvelin::commands
