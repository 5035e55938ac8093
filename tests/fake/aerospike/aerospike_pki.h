// The certificates the tests of the Aerospike node use: a CA and another
// one, the node's certificate for 127.0.0.1, one for another name, one from
// the other CA, and a client certificate of the first CA.
#pragma once

#include <string>

#include "core/urlx.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace fake {

struct AerospikePki {
  using Key = morvelin::pki_testing::TestKey;
  using Cert = morvelin::pki_testing::TestCert;
  Key caKey = morvelin::pki_testing::NewEcKey(), otherCaKey = morvelin::pki_testing::NewEcKey(),
      serverKey = morvelin::pki_testing::NewEcKey(), clientKey = morvelin::pki_testing::NewEcKey();
  Cert ca = morvelin::pki_testing::MakeCert(caKey, {.commonName = "aerospike test ca", .ca = true});
  Cert otherCa = morvelin::pki_testing::MakeCert(otherCaKey, {.commonName = "other ca", .ca = true});
  Cert forLoopback = morvelin::pki_testing::MakeCert(
      serverKey, {.commonName = "127.0.0.1", .serial = 2, .subjectAltName = "IP:127.0.0.1"}, &caKey, &ca);
  Cert forOtherName = morvelin::pki_testing::MakeCert(
      serverKey, {.commonName = "node.other", .serial = 3, .subjectAltName = "DNS:node.other"}, &caKey, &ca);
  Cert fromOtherCa = morvelin::pki_testing::MakeCert(
      serverKey, {.commonName = "127.0.0.1", .serial = 4, .subjectAltName = "IP:127.0.0.1"}, &otherCaKey,
      &otherCa);
  Cert client =
      morvelin::pki_testing::MakeCert(clientKey, {.commonName = "client", .serial = 5}, &caKey, &ca);
  std::string CaB64() const { return morvelin::urlx::Base64StdEncode(ca.Pem()); }
};

}  // namespace fake
