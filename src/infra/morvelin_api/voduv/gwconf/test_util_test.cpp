// Shared test helpers (built only into the test binary).
#include "infra/morvelin_api/voduv/gwconf/test_util.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <gtest/gtest.h>

namespace morvelin::voduv::testing {

namespace {

const unsigned char kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

std::string B64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(n);
  return out;
}

std::optional<std::string> UnB64(const std::string& in) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out(3 * in.size() / 4 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  if (n < 0) return std::nullopt;
  size_t pad = 0;
  if (!in.empty() && in.back() == '=') pad = (in.size() >= 2 && in[in.size() - 2] == '=') ? 2 : 1;
  out.resize(n - pad);
  return out;
}

}  // namespace

EncDecFunc AesGcmEncrypt() {
  return [](const std::string& plain) {
    unsigned char iv[12];
    RAND_bytes(iv, sizeof iv);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, kKey, iv);
    std::string ct(plain.size(), '\0');
    int len = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(ct.data()), &len,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    int fin = 0;
    EVP_EncryptFinal_ex(ctx, nullptr, &fin);
    unsigned char tag[16];
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    EVP_CIPHER_CTX_free(ctx);
    std::string raw(reinterpret_cast<char*>(iv), 12);
    raw += ct;
    raw.append(reinterpret_cast<char*>(tag), 16);
    return EncDecOut{B64(raw), std::nullopt};
  };
}

EncDecFunc AesGcmDecrypt() {
  return [](const std::string& text) {
    auto raw = UnB64(text);
    if (!raw || raw->size() < 28) return EncDecOut{"", Errorf("not a ciphertext")};
    const auto* p = reinterpret_cast<const unsigned char*>(raw->data());
    size_t ctLen = raw->size() - 28;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, kKey, p);
    std::string plain(ctLen, '\0');
    int len = 0;
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, p + 12,
                      static_cast<int>(ctLen));
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(p + 12 + ctLen));
    int fin = 0;
    int ok = EVP_DecryptFinal_ex(ctx, nullptr, &fin);
    EVP_CIPHER_CTX_free(ctx);
    if (ok != 1) return EncDecOut{"", Errorf("authentication failed")};
    return EncDecOut{plain, std::nullopt};
  };
}

EncDecFunc FailOnCall(int n, std::shared_ptr<std::vector<std::string>> calls) {
  auto count = std::make_shared<int>(0);
  return [n, count, calls](const std::string& in) {
    if (calls) calls->push_back(in);
    if (++*count == n) return EncDecOut{"failed", Errorf("boom")};
    return EncDecOut{"enc:" + in, std::nullopt};
  };
}

TEST(AesGcmHelper, RoundTripsAndRejectsTampering) {
  auto enc = AesGcmEncrypt()("secret value");
  ASSERT_FALSE(enc.err);
  EXPECT_NE(enc.value, "secret value");
  auto dec = AesGcmDecrypt()(enc.value);
  ASSERT_FALSE(dec.err);
  EXPECT_EQ(dec.value, "secret value");
  auto bad = enc.value;
  bad[20] = bad[20] == 'A' ? 'B' : 'A';
  EXPECT_TRUE(AesGcmDecrypt()(bad).err);
}

}  // namespace morvelin::voduv::testing
