// Walking the migrations part kind by kind: the operations on the part visit
// the kinds in orders of their own, each an array of MigrationKind values.
#pragma once

#include <array>
#include <string_view>

#include "infra/morvelin_api/voduv/gwconf/migrations_part.h"

namespace morvelin::voduv {

inline constexpr std::array kMigrationTableOrder = {
#define MORVELIN_X_KIND(kind, list, listKey, Entry, typeName, Payload, field, key) MigrationKind::kind,
    MORVELIN_MIGRATION_KINDS(MORVELIN_X_KIND)
#undef MORVELIN_X_KIND
};

// Calls f with the part's list of that kind (const when the part is).
template <class Part, class F>
void WithMigrationList(Part& part, MigrationKind k, F&& f) {
  switch (k) {
#define MORVELIN_X_CASE(kind, list, listKey, Entry, typeName, Payload, field, key) \
  case MigrationKind::kind:                                                        \
    f(part.list);                                                                  \
    return;
    MORVELIN_MIGRATION_KINDS(MORVELIN_X_CASE)
#undef MORVELIN_X_CASE
  }
}

// "vault", "secretsmanager", ...
constexpr std::string_view MigrationTypeName(MigrationKind k) {
  switch (k) {
#define MORVELIN_X_CASE(kind, list, listKey, Entry, typeName, Payload, field, key) \
  case MigrationKind::kind:                                                        \
    return typeName;
    MORVELIN_MIGRATION_KINDS(MORVELIN_X_CASE)
#undef MORVELIN_X_CASE
  }
  return {};
}

}  // namespace morvelin::voduv
