// Test support for values protected on the client: the derivation
// credentials the fake account service hands out over two fake key-fragment
// servers, and the details of a classic key held by a fake gateway.
#pragma once

#include <string>

#include "infra/morvelin_api/duz/api.h"

namespace morvelin::sdk::internal::protecttest {

inline duz::FragmentsDerivationsCreds DerivationCreds(const std::string& kfm1URL,
                                                      const std::string& kfm2URL) {
  duz::FragmentsDerivationsCreds c;
  c.Credentials = "upload-op-creds";
  c.Expiry = 4102444800;  // 2100
  c.KFMsHostsDNSMap = {{"1", kfm1URL}, {"2", kfm2URL}};
  c.RestrictedDerivationData = "MTIzNDU2Nzg=";
  c.ItemVersion = 1;
  c.ItemType = "AES256GCM";
  c.ItemSize = 32;
  return c;
}

inline types::ProtectionClassicKeyDetails ClassicKeyDetails(const std::string& gatewayURL) {
  types::ProtectionClassicKeyDetails d;
  d.ClassicKeyItemId = 77;
  d.GatewayUrl = gatewayURL;
  return d;
}

}  // namespace morvelin::sdk::internal::protecttest
