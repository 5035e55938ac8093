// The "KMIP" part: the cluster's KMIP server settings and clients. Private
// keys never appear in JSON in the clear; this part carries them encrypted.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/voduv/gwconf/part.h"
#include "infra/types/kmip.h"
#include "infra/types/text_types.h"

namespace morvelin::voduv {

struct KMIPConfigPart {
  std::shared_ptr<types::KMIPServer> Server;
  Bytes KeyEnc;
  Bytes ServerEnc;  // older form: the whole server record, encrypted
  std::map<std::string, std::shared_ptr<types::KMIPClient>> Clients;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Server, R"(json:"server,omitempty")");
    MV_FIELD(KeyEnc, R"(json:"key_enc,omitempty")");
    MV_FIELD(ServerEnc, R"(json:"server_enc,omitempty")");
    MV_FIELD(Clients, R"(json:"clients,omitempty")");
  }
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this); }
  std::vector<types::KMIPCA> CAEntries() const { return types::CAEntries(Server.get()); }
  std::optional<types::KMIPCA> ActiveCA() const { return types::ActiveCA(Server.get()); }
  Bytes TrustedCABundlePEM() const { return types::TrustedCABundlePEM(Server.get()); }
  Result<void> Encrypt(const EncDecFunc& f);
  Result<void> Decrypt(const EncDecFunc& f);
};

}  // namespace morvelin::voduv

// The type descriptions of these records are compiled once, in kmip.cpp;
// every other unit calls them.
#define MORVELIN_VODUV_GWCONF_KMIP_RECORDS(X) X(morvelin::voduv::KMIPConfigPart)
MORVELIN_VODUV_GWCONF_KMIP_RECORDS(MORVELIN_REFLECT_EXTERN)
