#include "infra/morvelin_api/voduv/gwconf/document.h"

namespace morvelin::voduv {

Result<void> MorvelinGatewayConfig::Encrypt(const EncDecFunc& f) {
  MORVELIN_TRY_VOID(General.Encrypt(f));
  MORVELIN_TRY_VOID(Ldap.Encrypt(f));
  MORVELIN_TRY_VOID(Kerberos.Encrypt(f));
  MORVELIN_TRY_VOID(Cache.Encrypt(f));
  MORVELIN_TRY_VOID(LogForwarding.Encrypt(f));
  MORVELIN_TRY_VOID(Migrations.Encrypt(f));
  MORVELIN_TRY_VOID(KMIP.Encrypt(f));
  return SamlSp.Encrypt(f);
}

Result<void> MorvelinGatewayConfig::Decrypt(const EncDecFunc& f) {
  MORVELIN_TRY_VOID(General.Decrypt(f));
  MORVELIN_TRY_VOID(Ldap.Decrypt(f));
  MORVELIN_TRY_VOID(Kerberos.Decrypt(f));
  MORVELIN_TRY_VOID(Cache.Decrypt(f));
  MORVELIN_TRY_VOID(LogForwarding.Decrypt(f));
  MORVELIN_TRY_VOID(Migrations.Decrypt(f));
  MORVELIN_TRY_VOID(KMIP.Decrypt(f));
  return SamlSp.Decrypt(f);
}

}  // namespace morvelin::voduv

MORVELIN_VODUV_GWCONF_DOCUMENT_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
