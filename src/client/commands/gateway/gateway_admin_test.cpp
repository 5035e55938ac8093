// The certificate commands of the gateway as a gateway runs them for a
// caller (curl context): a file path is no way to give the certificate or
// the key there.
#include "client/commands/gateway/gateway_admin.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/context.h"
#include "core/urlx.h"

namespace morvelin::commands {
namespace {

TEST(GatewayCertificateFiles, AGatewayRefusesPaths) {
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);

  gatewayUpdateCertificateStore store;
  store.DisplayName = "ca";
  store.CertificatePath = "/etc/hostname";
  auto refused = store.PreRun({}, fctx, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "Files are not availiable in curl context");

  const std::string data = urlx::Base64StdEncode("-----BEGIN CERTIFICATE-----\nAA==\n-----END CERTIFICATE-----\n");
  GatewayUpdateTlsCert noKey;
  noKey.CertData = data;
  noKey.KeyFile = "/etc/hostname";
  auto key = noKey.PreRun({}, fctx, true);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().Message(), "missing TLS Private Key");

  GatewayUpdateTlsCert noCert;
  noCert.CertFile = "/etc/hostname";
  noCert.KeyData = data;
  auto cert = noCert.PreRun({}, fctx, true);
  ASSERT_FALSE(cert);
  EXPECT_EQ(cert.error().Message(), "missing TLS Certificate");
  EXPECT_EQ(text.str(), "");
}

}  // namespace
}  // namespace morvelin::commands
