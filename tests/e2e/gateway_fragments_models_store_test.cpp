// Gateway configuration roads through the real binary against the fake
// gateway: the customer fragments listing, a default key named by --key, the
// AI model list, update and removal, the certificate store read and removal,
// and the TLS certificate update's argument checks (missing parts, a legacy
// encrypted key, a file given to a relayed command).
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>

#include "core/urlx.h"
#include "fake/fake_server.h"
#include "fake/gateway/fake_gateway.h"
#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// ---- customer fragments and the default key --------------------------------------

TEST_F(GatewayConfig, ListCustomerFragmentsPrintsTheGatewaysDocument) {
  // The input puts id and value before description, while the expected text has description first.
  // The listing is therefore re-encoded with sorted keys and two-space indents, not echoed byte
  // for byte.
  gw_->SetPart("/config/cf", R"({"customer_fragments":[{"id":"cf-1","value":"s3cret","description":"d"}]})");
  auto r = Gw({"gateway", "list", "customer-fragments"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"customer_fragments\": [\n    {\n      \"description\": \"d\",\n      \"id\": \"cf-1\",\n"
            "      \"value\": \"s3cret\"\n    }\n  ]\n}\n");
  EXPECT_EQ(gw_->Requests("GET", "/config/cf").size(), 1u);

  // An array is valid JSON of the wrong shape, so this covers the failure to fit the document, not
  // a syntax error. Stdout must stay empty so that a script never takes a partial listing for a
  // result.
  gw_->SetPart("/config/cf", "[1,2]");
  auto bad = Gw({"gateway", "list", "customer-fragments"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("failed to unmarshal customer fragments: "), std::string::npos) << bad.err;
  EXPECT_EQ(bad.out, "");
}

// Follows a key name through both directions: the update turns the name into an item id before
// storing it, and the read turns the stored id back into the name. The key has to exist first,
// because the id is looked up and not taken from the command line.
TEST_F(GatewayConfig, UpdateDefaultsWithAKeyStoresItsIdAndGetDefaultsNamesIt) {
  auto key = Run({"create-key", "-n", "/gw-default-key", "-a", "AES256GCM"});
  ASSERT_EQ(key.exitCode, 0) << key.err;
  auto described = Run({"describe-item", "-n", "/gw-default-key", "--json"});
  ASSERT_EQ(described.exitCode, 0) << described.err;
  const std::string id = Str(Obj(described.out), "item_id");
  // Str yields this marker for a field that is not there. Without the check, a missing item_id
  // here and a missing default_protection_key_id below would compare equal and the test would pass
  // on nothing.
  ASSERT_NE(id, "<absent>") << described.out;

  // The part already holds a field that the command does not mention. It must survive, which shows
  // that the update merges into the stored defaults and does not replace them.
  gw_->SetPart("/config/default", R"({"saml_access_id":"p-saml"})");
  gw_->SetPart("/config/general", R"({"gw_cluster_url":"u","notify_on_status_change":false})");
  auto r = Gw({"gateway", "update", "defaults", "--key", "/gw-default-key"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Str(Obj(gw_->Part("/config/default")), "default_protection_key_id"), id);
  EXPECT_EQ(Str(Obj(gw_->Part("/config/default")), "saml_access_id"), "p-saml");

  auto get = Gw({"gateway", "get", "defaults"});
  ASSERT_EQ(get.exitCode, 0) << get.err;
  // The output joins two parts: the first two fields come from /config/default and
  // notify_on_status_change from /config/general. The rest of the general part, such as
  // gw_cluster_url, is not printed.
  EXPECT_EQ(get.out,
            "{\n  \"saml_access_id\": \"p-saml\",\n  \"default_protection_key_id\": \"/gw-default-key\",\n"
            "  \"notify_on_status_change\": false\n}\n");
}

// The name is resolved before anything goes to the gateway, so an unknown key leaves the stored
// defaults untouched and the request count at zero.
TEST_F(GatewayConfig, UpdateDefaultsWithAKeyThatDoesNotExistStopsBeforeTheGateway) {
  auto r = Gw({"gateway", "update", "defaults", "--key", "/no-such-key"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to get encryption key id: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Sent(), 0u);
}

// ---- AI models ---------------------------------------------------------------------

TEST_F(GatewayConfig, GetAiModelsKeepsTheGatewaysOrder) {
  // The entries are in descending order by id (9, 2), name (zeta, alpha) and model (m-z, m-a), so
  // sorting on any of these would swap them and fail. One entry has target_type and the other
  // provider, which also shows that an absent field is left out and not printed empty.
  gw_->SetPart("/config/ai_insights/model",
               R"({"enable":true,"models":[)"
               R"({"target_id":9,"target_name":"zeta","model":"m-z","role":"default","target_type":"openai"},)"
               R"({"target_id":2,"target_name":"alpha","model":"m-a","role":"quorum","provider":"bedrock"}]})");
  auto r = Gw({"gateway", "get", "ai-models"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"enable\": true,\n  \"models\": [\n"
            "    {\n      \"target_id\": 9,\n      \"target_name\": \"zeta\",\n      \"model\": \"m-z\",\n"
            "      \"role\": \"default\",\n      \"target_type\": \"openai\"\n    },\n"
            "    {\n      \"target_id\": 2,\n      \"target_name\": \"alpha\",\n      \"model\": \"m-a\",\n"
            "      \"role\": \"quorum\",\n      \"provider\": \"bedrock\"\n    }\n  ]\n}\n");
  auto gets = gw_->Requests("GET", "/config/ai_insights/model");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].rawQuery, "");
  EXPECT_EQ(gets[0].body, "");

  // Here models is a string where a list is expected: the JSON parses, but it cannot be read as a
  // model list.
  gw_->SetPart("/config/ai_insights/model", R"({"models":"none"})");
  auto bad = Gw({"gateway", "get", "ai-models"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("failed to parse ai models response: "), std::string::npos) << bad.err;
  EXPECT_EQ(bad.out, "");
}

// In an update, -t, -m and -r say which entry is meant and the --new- flags carry its replacement
// values. Both sets travel in one PUT body.
TEST_F(GatewayConfig, UpdateAndDeleteAiModelSendTheirEntries) {
  auto up = Gw({"gateway", "update", "ai-model", "-t", "ai", "-m", "gpt-4o", "-r", "default", "--new-target-name",
                "ai-2", "--new-target-id", "12", "--new-model-name", "gpt-5"});
  ASSERT_EQ(up.exitCode, 0) << up.err;
  EXPECT_EQ(up.out, "{\n  \"updated\": true\n}\n");
  auto puts = gw_->Requests("PUT", "/config/ai_insights/model");
  ASSERT_EQ(puts.size(), 1u);
  // Compared as raw text, so field order and types are pinned too: new_target_id comes before
  // new_target_name although the flags were given the other way round, and 12 is sent as a number,
  // not a string.
  EXPECT_EQ(puts[0].body,
            R"({"target_name":"ai","model":"gpt-4o","role":"default","new_target_id":12,"new_target_name":"ai-2",)"
            R"("new_model":"gpt-5"})");
  EXPECT_EQ(puts[0].rawQuery, "");

  auto del = Gw({"gateway", "delete", "ai-model", "--target-id", "7", "-m", "gpt-4o"});
  ASSERT_EQ(del.exitCode, 0) << del.err;
  EXPECT_EQ(del.out, "{\n  \"updated\": true\n}\n");
  auto dels = gw_->Requests("DELETE", "/config/ai_insights/model");
  ASSERT_EQ(dels.size(), 1u);
  // Selectors that were not given leave no key behind: there is no empty target_name or role that
  // the gateway could try to match.
  EXPECT_EQ(dels[0].body, R"({"target_id":7,"model":"gpt-4o"})");

  // A refused removal names its operation.
  gw_->Server().Enqueue(fake::Reply::Json(404, R"({"error":"no such model"})"));
  auto refused = Gw({"gateway", "delete", "ai-model", "-t", "ai", "-m", "gpt-9"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("failed to delete ai model: "), std::string::npos) << refused.err;
}

// ---- certificate store -------------------------------------------------------------

TEST_F(GatewayConfig, GetCertificateStorePrintsThePartWithTabs) {
  // Unlike the JSON outputs above, this one is indented with tabs, and the fields are not in
  // alphabetical order. Changing to a shared printer with spaces or sorted keys would break the
  // expected text.
  gw_->SetPart("/config/certificate_store",
               R"({"certificate_store":[{"name":"ca","common_name":"Test CA","expiration_date":"2030-01-02T03:04:05Z",)"
               R"("certificate_pem":"PEM","expiration_events":[{"seconds_before":86400}]}]})");
  auto r = Gw({"gateway", "get", "certificate-store"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n\t\"certificate_store\": [\n\t\t{\n\t\t\t\"name\": \"ca\",\n\t\t\t\"common_name\": \"Test CA\",\n"
            "\t\t\t\"expiration_date\": \"2030-01-02T03:04:05Z\",\n\t\t\t\"certificate_pem\": \"PEM\",\n"
            "\t\t\t\"expiration_events\": [\n\t\t\t\t{\n\t\t\t\t\t\"seconds_before\": 86400\n\t\t\t\t}\n\t\t\t]\n"
            "\t\t}\n\t]\n}\n");

  gw_->SetPart("/config/certificate_store", "not json");
  auto bad = Gw({"gateway", "get", "certificate-store"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("failed to unmarshal certificate store config response: "), std::string::npos) << bad.err;
}

// The entry name travels in the query string and the body stays empty, whereas the AI model
// removal sends its selectors in a JSON body.
TEST_F(GatewayConfig, DeleteCertificateStoreNamesTheEntryInTheQuery) {
  auto r = Gw({"gateway", "delete", "certificate-store", "-n", "corp ca"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Canon(r.out), Canon(R"({"deleted":true})")) << r.out;
  auto dels = gw_->Requests("DELETE", "/config/certificate_store");
  ASSERT_EQ(dels.size(), 1u);
  // The space in the name checks that it is escaped on the way out and arrives whole. Comparing
  // with a one-element list also rules out a repeated name parameter.
  EXPECT_EQ(dels[0].query["name"], std::vector<std::string>{"corp ca"});
  EXPECT_EQ(dels[0].body, "");

  // The queued reply answers the next request, so it is set only after the successful removal has
  // been checked.
  gw_->Server().Enqueue(fake::Reply::Json(400, R"({"error":"unknown"})"));
  auto refused = Gw({"gateway", "delete", "certificate-store", "-n", "x"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("failed to delete certificate store config: "), std::string::npos) << refused.err;
}

// A relayed update reads its file here and sends the file's content, never
// its path (a gateway refuses paths: GatewayCertificateFiles in the unit tests).
TEST_F(GatewayConfig, ARelayedCertificateStoreUpdateSendsTheFilesContent) {
  const std::string pem = "-----BEGIN CERTIFICATE-----\nAA==\n-----END CERTIFICATE-----\n";
  const std::string file = home_.path() + "/ca.pem";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command opens it.
  std::ofstream(file) << pem;
  auto body = std::make_shared<AnyMap>();
  // The handler keeps its own shared pointer to the map, so the map lives as long as either the
  // handler or the test needs it. It copies the relayed arguments out for the checks that follow
  // the command.
  gw_->SetRelay([body](const AnyMap& b) {
    *body = b;
    return fake::FakeGateway::Success({R"({"updated":true})"});
  });
  auto r = Relayed({"gateway", "update", "certificate-store", "-n", "ca", "-p", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The encoding covers the exact bytes of the file, including the final newline, so trimming the
  // content before sending would fail here.
  EXPECT_EQ(Str(*body, "certificate-data"), urlx::Base64StdEncode(pem));
  EXPECT_EQ(Str(*body, "name"), "ca");
  // Every relayed value is searched, not just the expected fields, so the local path cannot slip
  // through under another name. The field name is printed on failure.
  for (const auto& [k, v] : *body) EXPECT_EQ(json::Marshal(v).value_or("").find(file), std::string::npos) << k;
}

// ---- TLS certificate ---------------------------------------------------------------

// The key in the legacy encrypted PEM form (a "DEK-Info" header), under a
// passphrase that may be empty.
std::string LegacyEncrypted(const std::string& keyPem, const std::string& passphrase) {
  // This BIO reads straight from keyPem without copying it, so the string must outlive the BIO. It
  // is freed before the null check below so that both outcomes release it.
  BIO* in = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  // An unreadable key gives an empty string. Callers assert that the result contains "DEK-Info: ",
  // which turns such a failure into a clear stop.
  if (key == nullptr) return "";
  BIO* out = BIO_new(BIO_s_mem());
  // OpenSSL takes the passphrase through a non-const pointer, hence the copy. For an empty
  // passphrase the pointer is still non-null with length 0, so OpenSSL uses it as given; a null
  // pointer would make it ask for a passphrase through its callback.
  std::string pass = passphrase;
  // The traditional writer is needed for the DEK-Info header. The ordinary private key writer
  // would produce an encrypted PKCS#8 block, which has no such header.
  const int ok = PEM_write_bio_PrivateKey_traditional(out, key, EVP_aes_128_cbc(),
                                                      reinterpret_cast<unsigned char*>(pass.data()),
                                                      static_cast<int>(pass.size()), nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(out, &data);
  // The data pointer refers to memory owned by the BIO, so the text must be copied before the BIO
  // is freed.
  std::string text = ok == 1 && n > 0 ? std::string(data, static_cast<size_t>(n)) : "";
  BIO_free(out);
  EVP_PKEY_free(key);
  return text;
}

// Each half is left out in turn, and the count after both runs shows that neither incomplete pair
// reached the gateway. The relayed run then supplies the certificate as data and the key as a
// file.
TEST_F(GatewayConfig, TlsUpdateNeedsACertificateAndAKey) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  const std::string cert = urlx::Base64StdEncode(pki->serverCertPem);
  const std::string key = urlx::Base64StdEncode(pki->serverKeyPem);
  auto noCert = Gw({"gateway-update-tls-cert", "--key-data", key});
  EXPECT_EQ(noCert.exitCode, 1);
  EXPECT_NE(noCert.err.find("missing TLS Certificate"), std::string::npos) << noCert.err;
  auto noKey = Gw({"gateway-update-tls-cert", "--cert-data", cert});
  EXPECT_EQ(noKey.exitCode, 1);
  EXPECT_NE(noKey.err.find("missing TLS Private Key"), std::string::npos) << noKey.err;
  EXPECT_EQ(Sent(), 0u);
  // Relayed, the key file is read here and its content travels.
  const std::string keyFile = home_.path() + "/tls.key";
  std::ofstream(keyFile) << pki->serverKeyPem;
  auto body = std::make_shared<AnyMap>();
  gw_->SetRelay([body](const AnyMap& b) {
    *body = b;
    return fake::FakeGateway::Success({"Gateway TLS was successfully updated."});
  });
  auto relayed = Relayed({"gateway-update-tls-cert", "--cert-data", cert, "--key-file-name", keyFile});
  ASSERT_EQ(relayed.exitCode, 0) << relayed.err;
  EXPECT_EQ(Str(*body, "cert-data"), cert);
  // The file given with --key-file-name arrives as key-data, in the same base64 form that
  // --key-data would have carried.
  EXPECT_EQ(Str(*body, "key-data"), key);
  for (const auto& [k, v] : *body) EXPECT_EQ(json::Marshal(v).value_or("").find(keyFile), std::string::npos) << k;
}

TEST_F(GatewayConfig, TlsUpdateChecksALegacyEncryptedKeyAndSendsItAsGiven) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  const std::string cert = urlx::Base64StdEncode(pki->serverCertPem);
  // With a real passphrase the block cannot be decrypted by the command, which has no passphrase
  // to go on, so the update stops before any request.
  const std::string locked = LegacyEncrypted(pki->serverKeyPem, "a real passphrase");
  ASSERT_NE(locked.find("DEK-Info: "), std::string::npos) << locked;
  auto refused = Gw({"gateway-update-tls-cert", "--cert-data", cert, "--key-data", urlx::Base64StdEncode(locked)});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("decrypting PEM block failed. error: "), std::string::npos) << refused.err;
  EXPECT_EQ(Sent(), 0u);

  // The same key under an empty passphrase still has the encrypted header but can be opened, so it
  // passes the check. Together the two cases show that the command tries to decrypt and does not
  // simply reject the legacy form.
  const std::string open = LegacyEncrypted(pki->serverKeyPem, "");
  ASSERT_NE(open.find("DEK-Info: "), std::string::npos) << open;
  gw_->SetPart("/config/general", R"({"gw_cluster_url":"https://gw","notify_on_status_change":false})");
  auto ok = Gw({"gateway-update-tls-cert", "--cert-data", cert, "--key-data", urlx::Base64StdEncode(open)});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "Gateway TLS was successfully updated.\n");
  // The key is stored as given, still encrypted.
  EXPECT_EQ(Str(Obj(gw_->Part("/config/general")), "tls_key"), open);
  // The arguments were base64, but the stored values are the decoded PEM text.
  EXPECT_EQ(Str(Obj(gw_->Part("/config/general")), "tls_cert"), pki->serverCertPem);
}

}  // namespace
}  // namespace morvelin::e2e
