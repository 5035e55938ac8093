/*
 * Sends the create and update requests for a rotated secret to the gateway and prints the
 * confirmation that follows. Both requests take the same path: trim the name, let rsGatewayAuth
 * settle the URL and build the header, then send the input as the body and accept one status code.
 * The two output functions differ only in their text and share confirm, which first decides
 * whether a text may be printed.
 */
#include "client/commands/rotated_secrets/rotator_requests.h"

#include <fmt/format.h>

#include "client/commands/common/gateway_rest.h"
#include "client/interfaces.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

constexpr const char* kRotatedSecretPath = "/config/rotated_secret";
constexpr const char* kRotatedSecretValuePath = "/config/rotated_secret/value";

// The execution check comes first, so a command that neither ran nor has a console reports
// ErrCommandNotExecuted.
Result<void> confirm(std::string_view format, const std::string& name, bool executed, bool cliContext,
                     cli::Context& fctx) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  // The text is known only at run time, hence fmt::runtime. It must keep to one {} for the name: a
  // second one would compile but throw when formatted.
  fctx.Printf("{}", fmt::format(fmt::runtime(format), fctx.Color().Bold(name)));
  return {};
}

}  // namespace

// The URL is checked before the header is built, so a bad URL fails without an authentication
// attempt.
Result<ReqHeaders> rsGatewayAuth(sdk::Client* client, std::string& gatewayUrl) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gatewayUrl));
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  return std::move(*auth);
}

Result<void> createRotator(sdk::Client* client, std::string& gatewayUrl, types::CreateRotatedSecretInput in) {
  // The input was taken by value, so the trim changes this copy and must come before the body is
  // built from it.
  utils::TrimSpacesInObjectName(in.Name);
  // gatewayUrl is passed by reference and used again below, so the request goes to the URL as
  // validation left it.
  MORVELIN_TRY(auth, rsGatewayAuth(client, gatewayUrl));
  auto reply = doRotatedSecretGatewayReq("POST", gatewayUrl, kRotatedSecretPath, "create rotated", nullptr,
                                         ReqBody::Of(in), &auth, {201});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to create rotated secret: {}"));
  return {};
}

Result<void> updateRotator(sdk::Client* client, std::string& gatewayUrl,
                           types::UpdateRotatedSecretValueInput in) {
  utils::TrimSpacesInObjectName(in.NewSecretName);
  MORVELIN_TRY(auth, rsGatewayAuth(client, gatewayUrl));
  auto reply =
      doRotatedSecretGatewayReq("PUT", gatewayUrl, kRotatedSecretValuePath, "update rotated secret value",
                                nullptr, ReqBody::Of(in), &auth, {200});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to update rotated secret value: {}"));
  return {};
}

Result<void> rsCreateCommonOutput(const std::string& name, bool executed, bool cliContext,
                                  cli::Context& fctx) {
  return confirm("A new rotated secret named {} was successfully created\n", name, executed, cliContext,
                 fctx);
}

Result<void> rsUpdateCommonOutput(const std::string& name, bool executed, bool cliContext,
                                  cli::Context& fctx) {
  return confirm("The rotated secret {} was successfully updated\n", name, executed, cliContext, fctx);
}

}  // namespace morvelin::commands
