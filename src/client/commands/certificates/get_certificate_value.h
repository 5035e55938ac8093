// get-certificate-value: a certificate item's chain and key as PEM, or a
// password-protected PKCS#12 or JKS file, printed as JSON or written to
// files. Values read by name may be answered from an active cache and
// refreshed in the background.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/types/certificate_ops.h"

namespace morvelin::commands {

struct GetCertificateValueResult {
  std::string CertificatePem;
  std::string PrivateKeyPem;
  std::string Format;
  std::string EncodedCertificate;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CertificatePem", CertificatePem, R"(json:"certificate_pem,omitempty")");
    f("PrivateKeyPem", PrivateKeyPem, R"(json:"private_key_pem,omitempty")");
    f("Format", Format, R"(json:"-")");
    f("EncodedCertificate", EncodedCertificate, R"(json:"encoded_certificate,omitempty")");
  }
};

struct getCertificateValue : client::Command<getCertificateValue>,
                             client::RunnerCommand,
                             client::PreRunner,
                             client::PostRunner,
                             client::Outputter,
                             client::IgnoreCacheParams,
                             client::Profile,
                             client::Cmd {
  std::string CertificateName;
  std::string CertificateDisplayID;
  int32_t Version = 0;
  std::string CertIssuerName;
  std::string CertFileOutput;
  std::string PkFileOutput;
  std::string IssuanceToken;
  std::string Format = "pem";
  std::string Password;
  bool IncludePrivateKey = false;
  bool LeafOnly = false;
  bool ignoreCacheBoolean = false;
  std::optional<GetCertificateValueResult> out;
  bool certWritten = false, keyWritten = false;

  void Reflect(reflect::DeferredFields auto& f) {
    f("CertificateName", CertificateName, R"x(cli:"n,name" prefixed:"true" usage:"Certificate name" json:"name")x");
    f("CertificateDisplayID", CertificateDisplayID,
      R"x(cli:"d,display-id" usage:"Certificate display ID" json:"display-id")x");
    f("Version", Version, R"x(cli:"version" usage:"Certificate version" json:"version")x");
    f("CertIssuerName", CertIssuerName,
      R"x(cli:"c,cert-issuer-name" usage:"The parent PKI Certificate Issuer's name of the certificate, required when used with display-id and token" json:"cert-issuer-name")x");
    f("CertFileOutput", CertFileOutput,
      R"x(cli:"certificate-file-output" usage:"File to write the certificates to." json:"-")x");
    f("PkFileOutput", PkFileOutput,
      R"x(cli:"private-key-file-output" usage:"File to write the private key to." json:"-")x");
    f("IssuanceToken", IssuanceToken,
      R"x(cli:"issuance-token" usage:"Token for getting the issued certificate" json:"issuance-token")x");
    f("Format", Format,
      R"x(cli:"format" dft:"pem" usage:"Format to download the certificate in [pem/pfx/jks], pfx/jks require a password" json:"format")x");
    f("Password", Password,
      R"x(cli:"password" usage:"Password to protect the pfx/jks file, required when format is pfx or jks" json:"password")x");
    f("IncludePrivateKey", IncludePrivateKey,
      R"x(cli:"include-private-key" dft:"false" usage:"If set, includes the private key in the pfx/jks file, only relevant when format is pfx or jks" json:"include-private-key")x");
    f("LeafOnly", LeafOnly,
      R"x(cli:"leaf-only" dft:"false" usage:"If set, downloads only the leaf certificate instead of the full chain, only available for certificates issued with split certificate chain enabled" json:"leaf-only")x");
    f.Embed("IgnoreCacheParams", static_cast<client::IgnoreCacheParams&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "get-certificate-value"; }
  std::string Desc() const override { return "Get certificate value"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  Result<types::GetCertificateValueOutput> getCertificateMaterial(sdk::Client* client) const;
  Result<types::GetCertificateValueOutput> getCertificateValueWithCacheSave(sdk::Client* client, bool cacheConsulted,
                                                                            const std::string& key) const;
  // Whether `out` holds what the run prints or writes, each member in its
  // form (the ledger row's declaration): "the reply holds no <member>".
  Result<void> checkReply() const;
};

// What an output file holds of a member: its text, or the bytes its
// base64 stands for when `decode` (a decoding error is returned as is).
Result<std::string> certFileContent(const std::string& text, bool decode);

}  // namespace morvelin::commands
