#include "gateway/dryrun/authdryrun.h"

#include "core/gofmt.h"
#include "infra/http_ex/context.h"
#include "infra/morvelin_api/voduv/gwconf/migration_validate.h"
#include "remote/conjur/client.h"

namespace morvelin::gateway::dryrun {

Registry NewRegistry(const std::vector<std::shared_ptr<Runner>>& runners) {
  Registry r;
  for (const auto& runner : runners) {
    if (runner) r.byType[runner->MigrationType()] = runner;
  }
  return r;
}

Result<void> ConjurRunner::DryRunAuth(std::string_view migrationName, const Any& payload) {
  const auto* p = payload.As<voduv::ConjurPayload>();
  if (p == nullptr) return Fail("Conjur auth dry-run: unexpected payload type {}", gofmt::TypeName(payload));
  // A missing field stops here, before anything goes over the network.
  MORVELIN_TRY_VOID(voduv::ValidateConjurMigrationPayloadParams(*p));

  auto built = remote::conjur::GetClient(p->ConjurAccount, p->ConjurURL, p->ConjurUsername, p->ConjurApiKey);
  if (!built) return Fail(Wrapf(built.error(), "Conjur auth dry-run failed for migration {}: {}", Q(migrationName)));
  auto token = built->client->Authenticate(http_ex::CancelContext::Background(), built->login, built->apiKey);
  if (token) return {};
  const auto* refusal = token.error().As<remote::conjur::ConjurError>();
  if (refusal != nullptr && refusal->Code == 401) {
    return Fail(Wrapf(token.error(),
                      "Conjur auth dry-run failed for migration {}: authentication failed. Verify conjur_account, "
                      "conjur_username, conjur_api_key: {}",
                      Q(migrationName)));
  }
  return Fail(
      Wrapf(token.error(), "Conjur auth dry-run failed for migration: {}. with error: {}", Q(migrationName)));
}

const Registry& DefaultRegistry() {
  static const Registry registry = NewRegistry({std::make_shared<ConjurRunner>()});
  return registry;
}

}  // namespace morvelin::gateway::dryrun
