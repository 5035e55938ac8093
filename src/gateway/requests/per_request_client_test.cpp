/*
 * Checks the refusals of GetMorvelinClient and the registration of the health check. Both tests
 * change process-wide state, the runtime hooks or the registered check, and put it back at their
 * end so that the order of tests does not matter.
 */
#include "gateway/requests/per_request_client.h"

#include <gtest/gtest.h>

#include "gateway/requests/runtime_hooks.h"
#include "infra/utils/http_exception.h"

namespace morvelin::gateway::requests {
namespace {

// Flattens a result into one comparable string: "client" on success, "503 Name message" for an
// HttpException, "plain:" and the message for other errors.
std::string Refusal(const Result<std::shared_ptr<sdk::AdminClient>>& r) {
  if (r) return "client";
  const auto* ex = utils::AsHttpException(r.error());
  return ex ? std::to_string(ex->Code) + " " + ex->Error + " " + ex->Msg : "plain:" + r.error().Message();
}

TEST(PerRequestClient, RefusalsEndTheRequest) {
  Request req;
  auto ctx = std::make_shared<RequestContext>();
  ctx->apiKeyAccessId = "p-key";
  req.Context = ctx;
  // The access id is already set, yet the answer is 503: connectivity is checked before the
  // API-key branch.
  EXPECT_EQ(Refusal(GetMorvelinClient(req)), "503 AuthenticationFailed no connectivity to SAAS");

  std::string askedFor;
  UpdateHooks([&askedFor](RuntimeHooks& h) {
    h.ValidateAuthAPI = [] { return true; };
    h.ClientByAccessKeyAndID = [&askedFor](const std::string& id, const std::string& key,
                                           const std::string&) -> Result<std::shared_ptr<sdk::AdminClient>> {
      askedFor = id + ":" + key;
      return Fail("access denied");
    };
  });
  EXPECT_EQ(Refusal(GetMorvelinClient(req)), "401 CredentialsNotFound Client credentials not found");
  // Still empty, so the builder was not reached without a key.
  EXPECT_EQ(askedFor, "");
  req.Headers["Authorization"] = {"Bearer the-key"};
  EXPECT_EQ(Refusal(GetMorvelinClient(req)), "401 AuthenticationFailed access denied");
  // The builder received the key without its "Bearer " prefix.
  EXPECT_EQ(askedFor, "p-key:the-key");
  // The builder hook refers to the local askedFor, so it must be gone before the test returns.
  UpdateHooks([](RuntimeHooks& h) {
    h.ValidateAuthAPI = nullptr;
    h.ClientByAccessKeyAndID = nullptr;
  });
}

TEST(PerRequestClient, HealthCheckIsAttachedOnlyWhenRegistered) {
  ClientBuildOptions opts;
  AttachAPIProxyClientSaasHealth(&opts);
  EXPECT_FALSE(opts.saasHealthCheck);
  SetSaasHealthCheck([] { return false; });
  AttachAPIProxyClientSaasHealth(&opts);
  AttachAPIProxyClientSaasHealth(nullptr);
  ASSERT_TRUE(opts.saasHealthCheck);
  // The check returns false, so this proves that the registered function itself was attached.
  EXPECT_FALSE(opts.saasHealthCheck());
  SetSaasHealthCheck(nullptr);
}

}  // namespace
}  // namespace morvelin::gateway::requests
