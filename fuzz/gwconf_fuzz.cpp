// Fuzzes the gateway configuration document decoder with hostile stored
// values: any input gives a value or an error, never a crash; whatever
// decodes encodes again, that encoding decodes to the same encoding, and
// the secret walks run on whatever decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/document.h"
#include "infra/morvelin_api/voduv/gwconf/migration_validate.h"

namespace {

using namespace morvelin;

template <class T>
void RoundTrip(std::string_view data) {
  T v{};
  if (!v.Scan(Any::Of(voduv::Bytes(data.begin(), data.end())))) return;
  auto once = json::Marshal(v);
  if (!once) return;
  T again{};
  if (!json::Unmarshal(*once, again)) std::abort();
  auto twice = json::Marshal(again);
  if (!twice || *twice != *once) std::abort();
  voduv::EncDecFunc identity = [](const std::string& s) { return voduv::EncDecOut{s, std::nullopt}; };
  if constexpr (requires { again.Encrypt(identity); }) {
    (void)again.Encrypt(identity);
    (void)again.Decrypt(identity);
  }
}

// A hostile part as both the stored part and the update: the checks answer,
// the updates and deletes apply, the reply form is made, never a crash.
void MigrationOps(std::string_view data) {
  voduv::MigrationsConfigPart stored;
  if (!stored.Scan(Any::Of(voduv::Bytes(data.begin(), data.end())))) return;
  const voduv::MigrationsConfigPart update = stored;
  (void)update.ValidateUpdate(stored);
  for (const auto& ad : update.ActiveDirectoryMigrations) {
    auto payload = ad.Payload;
    (void)voduv::ValidateADMigrationPayloadParams(payload);
  }
  voduv::MigrationFieldSetsById sets;
  for (const auto& id : stored.GetAllMigrationsIDs()) sets[id] = {{"winrm_port", true}, {"name", true}};
  (void)stored.UpdateMigrationsWithFields(&sets, update);
  (void)stored.UpdateMigrations(update);
  (void)stored.GetMigrationIDByMigrationName("x");
  auto ids = stored.GetAllMigrationsIDs();
  if (!ids.empty()) (void)stored.GetMigrationDetailsByMigrationID(ids.front());
  stored.AdjustStatusForResponse();
  stored.DeleteMigrations(ids);
  if (!stored.GetAllMigrationsIDs().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the record; the rest is the stored value.
  std::string_view doc(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      RoundTrip<voduv::MorvelinGatewayConfig>(doc);
      break;
    case 1:
      RoundTrip<voduv::MigrationsConfigPart>(doc);
      MigrationOps(doc);
      break;
    case 2:
      RoundTrip<voduv::KMIPConfigPart>(doc);
      break;
    case 3:
      RoundTrip<voduv::AdminsConfigPart>(doc);
      break;
    case 4:
      RoundTrip<voduv::AiInsightsConfigPart>(doc);
      break;
    default:
      RoundTrip<voduv::ConfigChange>(doc);
      break;
  }
  return 0;
}
