// The other database kinds of rotated secret and the appliance kind that
// shares their shape: MongoDB, Cassandra, SAP HANA, Aerospike, Redis and
// F5 BIG-IP rotate a user's password (PasswordRotatorCreateParams). Only
// MongoDB has remote-access flags (the database set with web access and the
// certificate issuer); Aerospike checks its rotator type before the
// credentials type. F5 BIG-IP has no update command. The commands are the
// templates of rotated_secret_commands.h.
#pragma once

#include "client/commands/rotated_secrets/rotated_secret_commands.h"

namespace morvelin::commands {

template <rsKind Kind, class Tvx_, bool RotatorTypeFirst = false>
struct rsPasswordFamilyKind {
  static constexpr rsKind kKind = Kind;
  static constexpr bool kRotatorTypeFirst = RotatorTypeFirst;
  using CreateRotator = PasswordRotatorCreateParams;
  using UpdateRotator = PasswordRotatorParams;
  using Tvx = Tvx_;
};

using RsMongodbTvxParams = RsDbTvxParamsOf<true, true, false>;

using mongodbRsKind = rsPasswordFamilyKind<rsKind::Mongodb, RsMongodbTvxParams>;
using cassandraRsKind = rsPasswordFamilyKind<rsKind::Cassandra, RsNoTvxParams>;
using hanadbRsKind = rsPasswordFamilyKind<rsKind::Hanadb, RsNoTvxParams>;
using redisRsKind = rsPasswordFamilyKind<rsKind::Redis, RsNoTvxParams>;
using aerospikeRsKind = rsPasswordFamilyKind<rsKind::Aerospike, RsNoTvxParams, true>;
using f5BigIpRsKind = rsPasswordFamilyKind<rsKind::F5BigIp, RsNoTvxParams>;

// The command types, named as the registry's ledger names them.
struct rotatedSecretCreateMongodb : rsCreateCmd<mongodbRsKind> {};
struct rotatedSecretCreateCassandra : rsCreateCmd<cassandraRsKind> {};
struct rotatedSecretCreateHanadb : rsCreateCmd<hanadbRsKind> {};
struct rotatedSecretCreateRedis : rsCreateCmd<redisRsKind> {};
struct rotatedSecretCreateAerospike : rsCreateCmd<aerospikeRsKind> {};
struct rotatedSecretCreateF5BigIp : rsCreateCmd<f5BigIpRsKind> {};
struct rotatedSecretUpdateMongodb : rsUpdateCmd<mongodbRsKind> {};
struct rotatedSecretUpdateCassandra : rsUpdateCmd<cassandraRsKind> {};
struct rotatedSecretUpdateHanadb : rsUpdateCmd<hanadbRsKind> {};
struct rotatedSecretUpdateRedis : rsUpdateCmd<redisRsKind> {};
struct rotatedSecretUpdateAerospike : rsUpdateCmd<aerospikeRsKind> {};

}  // namespace morvelin::commands
