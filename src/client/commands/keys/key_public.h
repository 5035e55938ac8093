// get-rsa-public and update-classic-key-certificate: the public half of a
// QMX RSA key, and the certificate attached to a classic key.
#pragma once

#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/commands/keys/key_params.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "sdk/client.h"

namespace morvelin::commands {

// Three renderings of one key. As the test shows, Raw is the item's stored public value, Base64 of
// the DER SubjectPublicKeyInfo, while PEM carries the PKCS#1 label BEGIN RSA PUBLIC KEY, so the
// label of one form must not be put on the bytes of the other.
struct getRSAPublicOutput {
  std::string Raw;
  std::string SSH;
  std::string PEM;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Raw", Raw, R"x(json:"raw")x");
    f("SSH", SSH, R"x(json:"ssh")x");
    f("PEM", PEM, R"x(json:"pem")x");
  }
};

struct getRSAPublic : client::Command<getRSAPublic>,
                      client::RunnerCommand,
                      client::Outputter,
                      client::Profile,
                      client::Cmd {
  std::string KeyName;
  // Optional, so that a command that has not run can be told from one whose result has empty
  // strings.
  std::optional<getRSAPublicOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName,
      R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Name of RSA key to extract the public key from" json:"name")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  // RegisterKeyCommands registers the type under this same string, so the two change together.
  std::string Name() const override { return "get-rsa-public"; }
  std::string Endpoint() const { return "get-rsa-public"; }
  std::string Desc() const override { return "Obtain the public key from a specific RSA private key"; }
  std::string Text() const override { return ""; }

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Has no fields and so serialises as {}, which is what the test expects
// update-classic-key-certificate to print.
struct emptyOutput {
  void Reflect(reflect::Fields&) {}
};

// Not an Outputter, unlike getRSAPublic, so the command has no text form of its own result. It is
// a PreRunner: PreRun comes before Run and can still change the fields below.
struct UpdateClassicKeyCertificate : client::Command<UpdateClassicKeyCertificate>,
                                     client::RunnerCommand,
                                     client::PreRunner,
                                     client::GatewayURL,
                                     client::Profile,
                                     client::Cmd {
  std::string ClassicKeyName;
  // Tagged json "-", so the path stays out of the command's JSON form and only CertFileData
  // travels with a relayed command.
  std::string CertFilePath;
  // Base64 text around the PEM, not the PEM itself. With no certificate given the command fails
  // with "missing certificate data", and text such as "!!" is refused as not Base64.
  std::string CertFileData;
  // The member has the same name as its type, so the type is written with its namespace to keep
  // the name from changing meaning inside the class.
  commands::CertificateFormatRequest CertificateFormatRequest;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ClassicKeyName", ClassicKeyName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Classic key name" json:"name")x");
    f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
    f("CertFilePath", CertFilePath,
      R"x(cli:"c,cert-file-path" usage:"Path to a file that contains the certificate in a PEM format." json:"-")x");
    f("CertFileData", CertFileData,
      R"x(cli:"cert-file-data" usage:"PEM Certificate in a Base64 format." json:"cert-file-data")x");
    // The format is matched by case: the test passes "pem" and sees "PEM" refused.
    f.Embed("CertificateFormatRequest", CertificateFormatRequest);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "update-classic-key-certificate"; }
  std::string Endpoint() const { return "update-classic-key-certificate"; }
  std::string Desc() const override { return "Update the certificate for a classic key"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

}  // namespace morvelin::commands
