// upload-rsa and upload-pkcs12 over a stand-in platform, with keys and
// bundles made by OpenSSL at test time.
#include "client/commands/keys/key_upload.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "client/commands/common/families.h"
#include "client/commands/common/items_read_test_support.h"
#include "client/runner.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::commands {
namespace {

// Writes the key unencrypted into a memory BIO and returns the text. With pkcs1 set, an RSA key
// gets the older "BEGIN RSA PRIVATE KEY" form; otherwise it is PKCS#8, the form the upload is
// expected to carry.
std::string pemOf(EVP_PKEY* key, bool pkcs1 = false) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (pkcs1) PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  else PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  // BIO_get_mem_data points p into the BIO's own buffer, which has no terminating zero. The text
  // must therefore be copied by length before `bio` is freed on return.
  char* p = nullptr;
  long n = BIO_get_mem_data(bio.get(), &p);
  return std::string(p, static_cast<size_t>(n));
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, not as an error.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Records each upload request and answers with success. An empty vector therefore shows that a
// command was refused before it sent anything.
class UploadPlatform : public client::testing::FakeClient {
 public:
  std::vector<types::UploadRSAKeyInput> rsa;
  std::vector<types::UploadPKCS12Input> p12;
  // Answers with a present but empty list: an account with no custom fields defined.
  Result<std::optional<types::ListAccountCustomFieldOutput>> ListAccountCustomFields(const std::string&,
                                                                                    const std::string&) override {
    return std::optional<types::ListAccountCustomFieldOutput>(types::ListAccountCustomFieldOutput{});
  }
  Result<types::UploadRSAKeyOutput> UploadRSAKey(const types::UploadRSAKeyInput& in) override {
    rsa.push_back(in);
    return types::UploadRSAKeyOutput{};
  }
  Result<types::UploadPKCS12Output> UploadPKCS12(const types::UploadPKCS12Input& in) override {
    p12.push_back(in);
    return types::UploadPKCS12Output{};
  }
};

class UploadTest : public testing::ItemCommandTest<UploadPlatform, RegisterKeyCommands> {
 protected:
  void SetUp() override {
    // The base is set up first and torn down last, so the scratch folder lives entirely within its
    // lifetime.
    ItemCommandTest::SetUp();
    dir_ = std::filesystem::path(test_env::MakeScratchFolder("key-upload"));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    ItemCommandTest::TearDown();
  }
  std::string write(const std::string& name, const std::string& data) {
    const auto path = (dir_ / name).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a command opens it.
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  // Makes later Run calls behave as relayed commands. The hooks are held outside this fixture, so
  // they stay in force until replaced; call this before Run.
  void relayContext() {
    client::RunnerHooks h;
    h.isCurlContext = [] { return true; };
    client::SetRunnerHooks(h);
  }
  std::filesystem::path dir_;
};

TEST_F(UploadTest, KeyFileIsUploadedAsPemWithItsCertificate) {
  std::shared_ptr<EVP_PKEY> key(EVP_RSA_gen(2048), EVP_PKEY_free);
  const std::string path = write("k.pem", pemOf(key.get(), true));
  // The body is no real certificate, so this passes only while the command forwards the bytes
  // without parsing them.
  const std::string cert = write("c.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  auto r = Run({"upload-rsa", "-n", "/k", "-a", "RSA2048", "-p", path, "-c", cert, "-e", "1", "-e", "5",
                "--overwrite", "true", "-s", "0"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "A new RSA2048 key named /k was successfully uploaded\n");
  ASSERT_EQ(platform->rsa.size(), 1u);
  const auto& in = platform->rsa[0];
  // The file was written as PKCS#1 while pemOf here gives PKCS#8, so this checks the conversion
  // and not just a copy.
  EXPECT_EQ(in.RSAPrivateKey->PEM, pemOf(key.get()));
  EXPECT_EQ(std::string(in.CertByte.begin(), in.CertByte.end()), readText(cert));
  EXPECT_TRUE(in.Overwrite);
  // The command line asked for -s 0; zero is replaced by the default of 3.
  EXPECT_EQ(in.SplitLevel, 3);
  ASSERT_EQ(in.ExpirationEvent.size(), 2u);
  // The second -e was 5 days: 5 * 86400 = 432000 seconds. Index 1 also shows that the flags keep
  // their order.
  EXPECT_EQ(in.ExpirationEvent[1].SecondsBefore, 432000);
}

TEST_F(UploadTest, RefusedKeysAndFlags) {
  // Despite its name this is a valid 2048-bit key. It is too small just for the RSA4096 case, so
  // the flag cases that use it fail on the flag alone.
  std::shared_ptr<EVP_PKEY> small(EVP_RSA_gen(2048), EVP_PKEY_free);
  std::shared_ptr<EVP_PKEY> ec(EVP_EC_gen("P-256"), EVP_PKEY_free);
  const std::string smallData = urlx::Base64StdEncode(pemOf(small.get()));
  const std::string ecPath = write("ec.pem", pemOf(ec.get()));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The two EC cases use the same key but expect different messages, because a key read from a
  // path and one given as data are reported differently.
  const std::vector<Case> cases = {
      {{"-a", "RSA4096", "--rsa-key-data", smallData},
       "the size of the provided key does not match the alg size: key size: 2048, alg size: 4096"},
      {{"-a", "RSA2048", "-p", ecPath},
       "failed to upload the requested key: error reading RSA private key, got ECDSA (ECDSA), want *RSA"},
      {{"-a", "RSA2048", "--rsa-key-data", urlx::Base64StdEncode(pemOf(ec.get()))},
       "failed to upload the requested key: invalid ssh private key format"},
      {{"-a", "RSA2048", "--rsa-key-data", "bm90IGEga2V5"},
       "failed to upload the requested key: can't parse ssh private key: ssh: no key found"},
      {{"-a", "RSA2048", "--rsa-key-data", smallData, "--overwrite", "yes"},
       "invalid overwrite. Valid options [true, false]"},
      {{"-a", "RSA2048", "--rsa-key-data", smallData, "--overwrite", "true", "--description", "d"},
       "cannot update description or metadata with --overwrite"},
      {{"-a", "RSA2048"}, "missing RSA key: use rsa-key-file-path or rsa-key-data"},
      {{"-a", "rsa2048", "--rsa-key-data", smallData},
       "invalid algorithm 'rsa2048': valid options are: [RSA1024 RSA2048 RSA3072 RSA4096]"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"upload-rsa", "-n", "/k"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    // Prints the expected message on failure, which tells which case of the table broke.
    ASSERT_TRUE(r.err) << c.err;
    EXPECT_EQ(r.err->Message(), c.err);
    EXPECT_EQ(r.out, "");
    // Key material never shows in a message.
    EXPECT_EQ(r.err->Message().find("PRIVATE KEY"), std::string::npos);
  }
  // Checked once after the loop: none of the refused cases may have reached UploadRSAKey.
  EXPECT_TRUE(platform->rsa.empty());
}

TEST_F(UploadTest, RelayedUploadRsaTakesNoFiles) {
  relayContext();
  // The path names a file that exists on a usual Linux host, so the refusal comes from the relay
  // rule and not from a missing file.
  auto r = Run({"upload-rsa", "-n", "/k", "-a", "RSA2048", "-p", "/etc/hostname"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "Files are not availiable in curl context");
}

TEST_F(UploadTest, BundleAndCertificateAreReadHere) {
  // The explicit length 7 is needed because the fourth byte is zero; built from the bare literal,
  // the string would stop after three bytes. The bytes are not a complete bundle, so the test also
  // relies on the command not opening it.
  const std::string bundle = write("b.p12", std::string("\x30\x82\x01\x00p12", 7));
  const std::string cert = write("c.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  auto r = Run({"upload-pkcs12", "-n", "/p", "-i", bundle, "-p", "pw", "-c", cert, "-t", "a"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "A new RSA key named /p was successfully uploaded\n");
  ASSERT_EQ(platform->p12.size(), 1u);
  const auto& in = platform->p12[0];
  EXPECT_EQ(std::string(in.PKCS12Data.begin(), in.PKCS12Data.end()), readText(bundle));
  EXPECT_EQ(std::string(in.CertPem.begin(), in.CertPem.end()), readText(cert));
  EXPECT_EQ(in.Password, "pw");
  EXPECT_EQ(in.SplitLevel, 3);

  // The path lies in this test's scratch folder, where no such file was written. Just the start of
  // the message is compared, as the rest may depend on the system.
  auto missing = Run({"upload-pkcs12", "-n", "/p", "-i", (dir_ / "none.p12").string(), "-p", "pw"});
  ASSERT_TRUE(missing.err);
  EXPECT_TRUE(missing.err->Message().starts_with("failed to read PKCS#12 file: ")) << missing.err->Message();
}

TEST_F(UploadTest, RelayedBundleTravelsAsContentsNeverAsAPath) {
  const std::string bundle = write("b.p12", "bundle-bytes");
  relayContext();
  // A path alone names a file on the caller's host: refused, never opened.
  auto path = Run({"upload-pkcs12", "-n", "/p", "-i", bundle, "-p", "pw"});
  ASSERT_TRUE(path.err);
  EXPECT_EQ(path.err->Message(), "Files are not availiable in curl context");
  // The bundle now comes as data, so its path is no obstacle; the refusal is caused by the
  // certificate path alone.
  auto cert = Run({"upload-pkcs12", "-n", "/p", "-i", "b.p12", "--in-data", urlx::Base64StdEncode("x"), "-p",
                   "pw", "-c", bundle});
  ASSERT_TRUE(cert.err);
  EXPECT_EQ(cert.err->Message(), "Files are not availiable in curl context");
  EXPECT_TRUE(platform->p12.empty());

  // The contents a caller's side filled in are used; the path is not opened.
  client::RunnerHooks local;
  // Replaces the relay hook set above, which would otherwise still apply to the next Run.
  local.isCurlContext = [] { return false; };
  client::SetRunnerHooks(local);
  // absent.p12 was never written, so success here proves that --in-data wins over the path.
  auto data = Run({"upload-pkcs12", "-n", "/p", "-i", (dir_ / "absent.p12").string(), "--in-data",
                   urlx::Base64StdEncode("relayed-bytes"), "-p", "pw"});
  ASSERT_FALSE(data.err) << data.err->Message();
  // The two refused runs above left no entry, so element 0 is this upload.
  ASSERT_EQ(platform->p12.size(), 1u);
  EXPECT_EQ(std::string(platform->p12[0].PKCS12Data.begin(), platform->p12[0].PKCS12Data.end()), "relayed-bytes");
}

}  // namespace
}  // namespace morvelin::commands
