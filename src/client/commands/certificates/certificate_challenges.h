// get-cert-challenge (the challenge a certificate login signs, fetched
// without a login, directly or through a gateway) and
// validate-certificate-challenge (the second phase of an HTTP-01 public-CA
// issuance).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/certificate_ops.h"

namespace morvelin::commands {

// The struct holds the one field a reply needs, and getChallengeFromGateway returns it too. With
// omitempty, an empty Challenge is left out of the JSON instead of being written as "".
struct GetCertChallengeOutput {
  std::string Challenge;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Challenge", Challenge, R"(json:"challenge,omitempty")");
  }
};

struct GetCertChallenge : client::Command<GetCertChallenge>,
                          client::RunnerCommand,
                          client::PreRunner,
                          client::Outputter,
                          client::Cmd {
  std::string AccessID;
  std::string CertData;
  std::string CertFileName;
  // An unset optional means no result was stored, which differs from a stored result whose
  // Challenge is empty.
  std::optional<GetCertChallengeOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessID", AccessID, R"x(cli:"access-id" usage:"Access ID" json:"access-id")x");
    f("CertData", CertData,
      R"x(cli:"cert-data" usage:"Certificate data encoded in base64. Used if file was not provided." json:"cert-data")x");
    // The "-" tag keeps the file name out of the JSON form, while the access ID and the base64
    // data stay in it.
    f("CertFileName", CertFileName, R"x(cli:"cert-file-name" usage:"Name of the cert file to use" json:"-")x");
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "get-cert-challenge"; }
  std::string Desc() const override { return "Gets a challenge for Certificate Authentication"; }
  std::string Text() const override { return "This command gets a challenge for certificate authentication"; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  // Being const, this cannot fill out itself. The caller has to store the returned challenge.
  Result<GetCertChallengeOutput> getChallengeFromGateway(const std::string& gatewayURL) const;
};

// A result can arrive in two ways: from Run, which calls the platform itself, or from PostRun,
// which is handed the reply of a relayed run. Unlike GetCertChallenge, this command also embeds
// Profile.
struct ValidateCertificateChallenge : client::Command<ValidateCertificateChallenge>,
                                      client::RunnerCommand,
                                      client::PreRunner,
                                      client::PostRunner,
                                      client::Outputter,
                                      client::Profile,
                                      client::Cmd {
  // Exactly one of CertName and CertDisplayID must be given. Neither or both is refused with its
  // own message.
  std::string CertName;
  std::string CertDisplayID;
  // The default stands here and in the dft tag below, so change both together. A timeout of 0 is
  // sent as 120, and a negative one such as -5 is refused.
  int64_t Timeout = 120;
  // The trailing underscore matters: a member named Result would hide the Result template that the
  // methods below use as their return type.
  std::optional<types::ValidateCertificateChallengeOutput> Result_;

  void Reflect(reflect::DeferredFields auto& f) {
    f("CertName", CertName,
      R"x(cli:"n,name" nonBlank:"true" prefixed:"true" usage:"Certificate name (alternative to cert-display-id)" json:"name")x");
    f("CertDisplayID", CertDisplayID,
      R"x(cli:"d,cert-display-id" usage:"Certificate display ID from Phase 1 (get-pki-certificate)" json:"cert-display-id")x");
    f("Timeout", Timeout, R"x(cli:"timeout" dft:"120" usage:"Validation timeout in seconds" json:"timeout")x");
    // The flags of a base class are not members listed here, so each base is embedded by
    // reference. Without these two lines its fields would be missing from the reflected set.
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "validate-certificate-challenge"; }
  std::string Desc() const override {
    return "Validates HTTP-01 challenge and finalizes certificate issuance (Phase 2)";
  }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// A relayed reply may be plain text lines instead of a record. A list such as ["done"] gives a
// record with Status "issued".
Result<types::ValidateCertificateChallengeOutput> parseValidateCertificateChallengeCurlOut(
    const client::CurlOutput& reply);

}  // namespace morvelin::commands
