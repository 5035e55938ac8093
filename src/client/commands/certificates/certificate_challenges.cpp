/*
 * Implements two certificate commands: one obtains a login challenge for a certificate, the other
 * asks the platform to validate a pending certificate challenge. Each checks its flags in PreRun,
 * does its work in Run and keeps the result in a member that Output prints. The first goes through
 * a gateway when one is configured and otherwise builds its own platform client. The second uses
 * the client it is given, and its PostRun can take the result from a gateway reply instead.
 */
#include "client/commands/certificates/certificate_challenges.h"

#include "cli/context.h"
#include "client/commands/common/util.h"
#include "client/config/relay_login.h"
#include "client/config/settings.h"
#include "client/config/startup_tls.h"
#include "client/run_context.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/log/log.h"

namespace morvelin::commands {

// ---- get-cert-challenge ----

Result<void> GetCertChallenge::PreRun(const client::RunContext&, cli::Context&, bool) {
  // Exactly one certificate source is accepted. A file is read and base64-encoded into CertData,
  // so both sources reach Run in the same form.
  if (AccessID.empty()) return Fail("access-id is required");
  if (CertData.empty() && CertFileName.empty()) return Fail("either cert-data or cert-file-name must be provided");
  if (!CertData.empty() && !CertFileName.empty())
    return Fail("only one of cert-data or cert-file-name must be provided");
  if (!CertFileName.empty()) {
    auto data = loadFile(CertFileName);
    if (!data) return Fail("failed to read certificate: {}", data.error().Message());
    // An empty file is refused here, since it would otherwise be encoded to an empty string and
    // sent on as the certificate.
    if (data->empty()) return Fail("failed to read certificate");
    CertData = urlx::Base64StdEncode(*data);
    CertFileName.clear();
  }
  return {};
}

Result<GetCertChallengeOutput> GetCertChallenge::getChallengeFromGateway(const std::string& gatewayURL) const {
  // Every value is sent as a string, the flag-like ones included. CertData goes out still encoded;
  // it is decoded only on the direct path in Run.
  const AnyMap request = {{"cmd", Any::Of(std::string("get-cert-challenge"))},
                          {"access-id", Any::Of(AccessID)},
                          {"cert-data", Any::Of(CertData)},
                          {"proxy", Any::Of(std::string("1"))},
                          {"json", Any::Of(std::string("true"))}};
  auto body = json::Marshal(request);
  if (!body) return Fail(Wrapf(body.error(), "failed to build gateway request: {}"));
  auto answer = config::SendCURLRequest("POST", gatewayURL, *body);
  if (!answer) return Fail(Wrapf(answer.error(), "failed to send gateway request: {}"));
  client::CurlOutput reply;
  if (auto r = json::Unmarshal(*answer, reply); !r) return Fail(Wrapf(r.error(), "failed to parse gateway response: {}"));
  // A reply that parses can still report a failure, so the status is checked before the payload is
  // used.
  if (reply.Status != "success") return Fail("failed to get challenge via gateway: {}", ReceivedV(reply.Response));
  // The response is untyped, so it is written back to JSON and read again into the output struct.
  auto payload = json::Marshal(reply.Response);
  if (!payload) return Fail(Wrapf(payload.error(), "failed to parse gateway challenge payload: {}"));
  GetCertChallengeOutput out;
  if (auto r = json::Unmarshal(*payload, out); !r)
    return Fail(Wrapf(r.error(), "failed to parse challenge from gateway response: {}"));
  // Fields may be missing from the reply, so an empty challenge is treated as an error rather than
  // returned as a success.
  if (out.Challenge.empty()) return Fail("gateway returned empty challenge");
  return out;
}

client::RunResult GetCertChallenge::Run(const client::RunContext& ctx, sdk::Client*, bool curl) {
  const std::string relay = config::GetMorvelinGatewayUrlEnv();
  // In curl mode the gateway is skipped even when its URL is set, and the platform is asked
  // directly.
  if (!relay.empty() && !curl) {
    auto r = getChallengeFromGateway(relay);
    if (!r) return r.error();
    out = std::move(*r);
    return client::RunResult::Of(*out);
  }
  // This comes before the service URLs below are read from the configuration.
  if (auto r = config::InitDuzDns(); !r) return Wrapf(r.error(), "failed to initialize dns: {}");
  auto opts = client::SDKOptsFromContext(ctx);
  // The client passed to Run is not used; a separate one is built so that it carries the
  // authentication URL.
  opts.push_back(sdk::WithAuthURL(config::GetAuthDns()));
  auto platform = sdk::NewClient(sdk::NewConfig(config::GetDuzUrl(), opts));
  if (!platform) return Wrapf(platform.error(), "failed to create a new client: {}");
  auto cert = urlx::Base64StdDecode(CertData);
  if (!cert) return Wrapf(cert.error(), "failed to decode certificate: {}");
  auto challenge = (*platform)->GetAuthApi()->GetCertChallenge(AccessID, *cert);
  if (!challenge) return Wrapf(challenge.error(), "failed to get challenge: {}");
  // The challenge arrives as raw bytes and is encoded, so that it can be printed and put into
  // JSON.
  out = GetCertChallengeOutput{urlx::Base64StdEncode(*challenge)};
  return client::RunResult::Of(*out);
}

Result<void> GetCertChallenge::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!out->Challenge.empty()) fctx.Printf("Challenge: {}\n", fctx.Color().Bold(out->Challenge));
  return {};
}

// ---- validate-certificate-challenge ----

Result<void> ValidateCertificateChallenge::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (CertName.empty() && CertDisplayID.empty()) return Fail("either --name or --cert-display-id is required");
  if (!CertName.empty() && !CertDisplayID.empty())
    return Fail("only one of --name or --cert-display-id should be provided, not both");
  // Zero stands for no timeout given and becomes 120 before the sign is checked. So 0 gives 120, 1
  // is kept and -5 is refused; no upper limit is set here.
  if (Timeout == 0) Timeout = 120;
  if (Timeout < 0) return Fail("timeout must be at least 1 second");
  return {};
}

client::RunResult ValidateCertificateChallenge::Run(const client::RunContext&, sdk::Client* client, bool) {
  log::Infof("[HTTP-01 Validation] Starting validation for certificate: {}",
             CertDisplayID.empty() ? CertName : CertDisplayID);
  log::Infof("[HTTP-01 Validation] This may take 30-60 seconds while the ACME CA validates...");
  types::ValidateCertificateChallengeInput in;
  // PreRun lets through exactly one of the two identifiers, so the other is sent empty.
  in.Name = CertName;
  in.CertDisplayID = CertDisplayID;
  in.Timeout = Timeout;
  auto r = client->ValidateCertificateChallenge(in);
  if (!r) return Errorf("failed to validate certificate challenge: {}", r.error().Message());
  Result_ = std::move(*r);
  return client::RunResult::Of(*Result_);
}

Result<types::ValidateCertificateChallengeOutput> parseValidateCertificateChallengeCurlOut(
    const client::CurlOutput& reply) {
  types::ValidateCertificateChallengeOutput out;
  // An object is copied field by field, and its status is taken as it stands, whether or not it
  // says "issued".
  if (const auto* m = reply.Response.As<AnyMap>()) {
    MORVELIN_TRY_VOID(convertMapToStruct(*m, out));
    return out;
  }
  // A gateway that printed text instead of an object has issued it.
  out.Status = "issued";
  return out;
}

client::RunResult ValidateCertificateChallenge::PostRun(const client::CurlOutput* reply) {
  // With a reply, its content replaces any earlier result; without one, the result kept by Run is
  // used. If there is neither, the command counts as not executed.
  if (reply != nullptr) {
    auto r = parseValidateCertificateChallengeCurlOut(*reply);
    if (!r) return r.error();
    Result_ = std::move(*r);
  }
  if (!Result_) return client::ErrCommandNotExecuted();
  return client::RunResult::Of(*Result_);
}

Result<void> ValidateCertificateChallenge::Output(const client::RunContext&, cli::Context& fctx) {
  // Having no result is not an error here, unlike in GetCertChallenge::Output: nothing is printed.
  if (!Result_) return {};
  fctx.Printf("\n");
  if (Result_->Status == "issued") {
    fctx.Printf("{}\n", fctx.Color().Green("✓ Certificate validated and issued successfully!"));
  } else {
    // Any status other than "issued" is shown as received, with unprintable characters escaped
    // because the text comes from outside the program.
    fctx.Printf("Certificate validation status: {}\n",
                fctx.Color().Yellow(strconv::EscapeUnprintable(Result_->Status)));
  }
  fctx.Printf("\n");
  return {};
}

}  // namespace morvelin::commands
