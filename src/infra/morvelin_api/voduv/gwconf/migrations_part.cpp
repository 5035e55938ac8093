#include "infra/morvelin_api/voduv/gwconf/migrations_part.h"

namespace morvelin::voduv {

void MigrationsConfigPart::Reflect(reflect::Fields& f) {
#define MORVELIN_X_FIELD(kind, list, listKey, Entry, typeName, Payload, field, key) \
  f(#list, list, "json:\"" listKey ",omitempty\"");
  MORVELIN_MIGRATION_KINDS(MORVELIN_X_FIELD)
#undef MORVELIN_X_FIELD
}

Result<void> MigrationsConfigPart::Encrypt(const EncDecFunc& f) {
#define MORVELIN_X_WALK(kind, list, listKey, Entry, typeName, P, field, key) \
  for (auto& e : list) MORVELIN_TRY_VOID(e.Payload.Encrypt(f));
  MORVELIN_MIGRATION_KINDS(MORVELIN_X_WALK)
#undef MORVELIN_X_WALK
  return {};
}

void Migration::Reflect(reflect::Fields& f) {
  MV_FIELD(General, R"(json:"general")");
#define MORVELIN_X_FIELD(kind, list, listKey, Entry, typeName, Payload, field, key) \
  f(#field, field, "json:\"" key ",omitempty\"");
  MORVELIN_MIGRATION_KINDS(MORVELIN_X_FIELD)
#undef MORVELIN_X_FIELD
}

Result<void> Migration::Decrypt(const EncDecFunc& f) {
#define MORVELIN_X_WALK(kind, list, listKey, Entry, typeName, Payload, field, key) \
  if (field) MORVELIN_TRY_VOID(field->Decrypt(f));
  MORVELIN_MIGRATION_KINDS(MORVELIN_X_WALK)
#undef MORVELIN_X_WALK
  return {};
}

}  // namespace morvelin::voduv

MORVELIN_VODUV_GWCONF_MIGRATIONS_PART_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
