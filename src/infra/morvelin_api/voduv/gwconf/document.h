// MorvelinGatewayConfig: the whole configuration of a gateway cluster, made
// of its named parts, with the whole-document scan and secret walks.
#pragma once

#include <cstdint>
#include <string>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/voduv/gwconf/admins.h"
#include "infra/morvelin_api/voduv/gwconf/ai_insights.h"
#include "infra/morvelin_api/voduv/gwconf/change.h"
#include "infra/morvelin_api/voduv/gwconf/k8s_auth.h"
#include "infra/morvelin_api/voduv/gwconf/kmip.h"
#include "infra/morvelin_api/voduv/gwconf/log_forwarding.h"
#include "infra/morvelin_api/voduv/gwconf/migrations_part.h"
#include "infra/morvelin_api/voduv/gwconf/part.h"
#include "infra/morvelin_api/voduv/gwconf/registries.h"
#include "infra/morvelin_api/voduv/gwconf/settings.h"
#include "infra/types/text_types.h"

namespace morvelin::voduv {

struct MorvelinGatewayConfig {
  std::string ConfigProtectionKeyName;
  unsigned Version = 0;
  AdminsConfigPart Admins;
  GeneralConfigPart General;
  LdapConfigPart Ldap;
  KerberosConfigPart Kerberos;
  CaCertificatesConfigPart CaCertificates;
  CacheConfigPart Cache;
  DefaultConfigPart Default;
  LogForwardingConfigPart LogForwarding;
  CFConfigPart CF;
  ProducersConfigPart Producers;
  MigrationsConfigPart Migrations;
  K8SAuthsConfigPart K8SAuths;
  RotatorsConfigPart Rotators;
  KMIPConfigPart KMIP;
  GatewayMessageQueueInfo MessageQueueInfo;
  LeadershipConfigPart Leadership;
  AiInsightsConfigPart AiInsights;
  SamlSpConfigPart SamlSp;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ConfigProtectionKeyName, R"(json:"config_protection_key_name,omitempty")");
    MV_FIELD(Version, R"(json:"version")");
    MV_FIELD(Admins, R"(json:"admins")");
    MV_FIELD(General, R"(json:"general")");
    MV_FIELD(Ldap, R"(json:"ldap")");
    MV_FIELD(Kerberos, R"(json:"kerberos")");
    MV_FIELD(CaCertificates, R"(json:"ca_certificates")");
    MV_FIELD(Cache, R"(json:"cache")");
    MV_FIELD(Default, R"(json:"saml")");
    MV_FIELD(LogForwarding, R"(json:"log_forwarding")");
    MV_FIELD(CF, R"(json:"cf")");
    MV_FIELD(Producers, R"(json:"producers")");
    MV_FIELD(Migrations, R"(json:"migrations")");
    MV_FIELD(K8SAuths, R"(json:"k8s_auths")");
    MV_FIELD(Rotators, R"(json:"rotators")");
    MV_FIELD(KMIP, R"(json:"kmip_clients")");
    MV_FIELD(MessageQueueInfo, R"(json:"message_queue_info")");
    MV_FIELD(Leadership, R"(json:"leadership")");
    MV_FIELD(AiInsights, R"(json:"ai_insights")");
    MV_FIELD(SamlSp, R"(json:"saml_sp")");
  }
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this); }
  // General, LDAP, Kerberos, cache key, log forwarding, migrations, KMIP and
  // SAML service provider, in this order; the first error stops the run.
  Result<void> Encrypt(const EncDecFunc& f);
  Result<void> Decrypt(const EncDecFunc& f);
};

}  // namespace morvelin::voduv

// The type descriptions of these records are compiled once, in document.cpp;
// every other unit calls them.
#define MORVELIN_VODUV_GWCONF_DOCUMENT_RECORDS(X) X(morvelin::voduv::MorvelinGatewayConfig)
MORVELIN_VODUV_GWCONF_DOCUMENT_RECORDS(MORVELIN_REFLECT_EXTERN)
