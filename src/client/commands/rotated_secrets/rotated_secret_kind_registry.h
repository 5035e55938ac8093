// The registration of the kind commands, shared by the units that register
// one group of kinds each (cloud, SQL and other databases, hosts, services):
// the create and the update command of every kind of a group, under
// `rotated-secret create|update <word>` with the flat alias
// `rotated-secret-create|update-<word>`. A kind without an update has void
// in its place.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "client/registry.h"

namespace morvelin::commands {

template <class Create, class Update>
struct rsKindCommands {
  using create = Create;
  using update = Update;
};

template <class Kinds>
void registerRsKindGroup(client::Registry& r) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using C = std::tuple_element_t<I, Kinds>;
          const std::string word(C::create::row().word);
          r.RegisterMember({"rotated-secret", "create", word},
                           [] { return std::make_unique<typename C::create>(); },
                           {"rotated-secret-create-" + word});
          if constexpr (!std::is_void_v<typename C::update>) {
            r.RegisterMember({"rotated-secret", "update", word},
                             [] { return std::make_unique<typename C::update>(); },
                             {"rotated-secret-update-" + word});
          }
        }(),
        ...);
  }(std::make_index_sequence<std::tuple_size_v<Kinds>>{});
}

// One per unit.
void registerRsCloudKinds(client::Registry& r);
void registerRsDatabaseKinds(client::Registry& r);       // Cassandra to Oracle
void registerRsLaterDatabaseKinds(client::Registry& r);  // PostgreSQL on
void registerRsHostKinds(client::Registry& r);
void registerRsServiceKinds(client::Registry& r);

}  // namespace morvelin::commands
