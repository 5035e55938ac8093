/*
 * Tests loading, wrap parameters, hashing, generation, re-wrapping and the HSM holder, mostly by
 * comparing exact error messages. Two fake HSMs stand in for hardware: one with a reversible XOR
 * wrap for the re-wrap round trip, and one whose output varies with its input, to compare the HSM
 * kinds with a standard fragment. The generation and holder tests change the process-wide HSM
 * instance, and the latter also changes environment variables, so each undoes its changes at the
 * end for the tests that follow.
 */
#include "sdk/customer_fragment/customer_fragment.h"

#include <gtest/gtest.h>

#include "sdk/customer_fragment/pkcs11_hsm.h"

#include <cstdlib>

#include "sdk/config/config.h"

namespace morvelin::customer_fragment {
namespace {

// n counts the decoded bytes, which is what the loader measures, not the characters: b64(64) is 88
// characters long.
std::string b64(size_t n, uint8_t fill = 7) { return crypto_ex::Base64Encode(Bytes(n, fill)); }

TEST(CustomerFragment, LoadingChecks) {
  // No type is given, so this also shows that an empty type loads as standard and needs no HSM.
  EXPECT_TRUE(InitCustomerFragment({.Id = "a", .Value = b64(64)}, nullptr));
  EXPECT_EQ(InitCustomerFragment({.Id = "a", .Value = b64(63)}, nullptr).error().Message(),
            "the value of customer fragment a is invalid  err: invalid length");
  EXPECT_EQ(InitCustomerFragment({.Id = "a", .Value = "%%"}, nullptr)
                .error()
                .Message()
                .rfind("the value of customer fragment a is invalid. err: ", 0),
            0u);
  // Type names are case-sensitive. The value has to be 64 bytes long, or the length error would
  // come before the unknown type.
  EXPECT_EQ(InitCustomerFragment({.Id = "a", .Value = b64(64), .FragmentType = "HSM_SECURED"}, nullptr)
                .error()
                .Message(),
            "unknown customer fragment type HSM_SECURED");
  // These records have no key label either, so the expected message also fixes the order of the
  // checks: HSM first, then label. The alias "hsm_wrapped" takes the same path as "hsm_wrap_hmac".
  for (const char* t : {"hsm_secured", "hsm_wrapped", "hsm_wrap_hmac"}) {
    EXPECT_EQ(
        InitCustomerFragment({.Id = "a", .Value = b64(64), .FragmentType = t}, nullptr).error().Message(),
        "HSM not initialized")
        << t;
  }
  EXPECT_TRUE(CfType("hsm_wrapped").IsHsm());
  EXPECT_FALSE(CfType("standard").IsHsm());
  // The message starts with a space because the empty type is put in front of it.
  EXPECT_EQ(CfType("").Valid().error().Message(), " is not a valid customer fragment type");
}

TEST(CustomerFragment, WrapParams) {
  const std::string iv12 = b64(12), iv16 = b64(16), tag16 = b64(16);
  EXPECT_TRUE(DecodeWrapParams("aes-gcm", iv12, tag16).value().has_value());
  EXPECT_EQ(DecodeWrapParams("aes-cbc", "", "").error().Message(), "wrap_alg aes-cbc requires wrap_iv");
  // 16 bytes is right for the CBC modes but not for GCM, which takes 12, so the length is checked
  // per algorithm.
  EXPECT_EQ(DecodeWrapParams("aes-gcm", iv16, tag16).error().Message(),
            "wrap_alg aes-gcm requires wrap_iv length 12 bytes, got 16");
  // Success without a value: this algorithm takes no parameters, which is different from an error.
  EXPECT_FALSE(DecodeWrapParams("rsa-oaep-sha256", "", "").value().has_value());
  EXPECT_EQ(DecodeWrapParams("rsa-oaep-sha256", "", tag16).error().Message(),
            "wrap_alg rsa-oaep-sha256 does not use wrap_iv or wrap_tag");
  EXPECT_EQ(ValidateWrapAlg("AES-GCM").error().Message(), R"(unsupported hsm wrap algorithm "AES-GCM")");
}

TEST(CustomerFragment, HashOfIdsAndValues) {
  EXPECT_EQ(CalcCFHash({{.Id = "a", .Value = "b"}, {.Id = "c", .Value = "d"}}),
            CalcCFHash({{.Id = "a", .Value = "b"}, {.Id = "c", .Value = "d"}}));
  // The same two records in the other order must give another hash, since the hash follows
  // document order.
  EXPECT_NE(CalcCFHash({{.Id = "a", .Value = "b"}, {.Id = "c", .Value = "d"}}),
            CalcCFHash({{.Id = "c", .Value = "d"}, {.Id = "a", .Value = "b"}}));
}

// An HSM whose "wrapping" XORs with the label's first byte, enough to check
// the re-wrap's steps.
class XorHsm : public Hsm {
 public:
  Result<Bytes> Hkdf(std::string_view, ByteView, int64_t n) override {
    return Bytes(static_cast<size_t>(n), 1);
  }
  Result<Bytes> Unwrap(std::string_view label, std::string_view, ByteView w,
                       const std::optional<WrapParams>&) override {
    Bytes out(w.begin(), w.end());
    // Reads the first character, so a label must not be empty. With label "a" (0x61) a byte 0x07
    // becomes 0x66, and a second pass turns it back into 0x07.
    for (auto& b : out) b ^= static_cast<uint8_t>(label[0]);
    return out;
  }
  Result<WrapResult> Wrap(std::string_view label, std::string_view alg, ByteView p,
                          const std::optional<WrapParams>& params) override {
    // XOR is its own inverse, so wrapping and unwrapping are the same operation. No parameters are
    // returned, which lets the test expect an empty IV after a re-wrap.
    MORVELIN_TRY(out, Unwrap(label, alg, p, params));
    return WrapResult{out, std::nullopt};
  }
};

TEST(CustomerFragment, GenerateAndRewrap) {
  auto std = sdk::GenerateNewCustomerFragment({.Name = "n", .FragmentType = "standard"});
  ASSERT_TRUE(std.has_value());
  ASSERT_EQ(std->Fragments.size(), 1u);
  EXPECT_EQ(std->Fragments[0].Id.size(), 23u);
  EXPECT_EQ(crypto_ex::Base64Decode(std->Fragments[0].Value).value().size(), 64u);
  // The missing label is reported although no HSM is installed either, so generation checks the
  // label first, the reverse of the loader's order.
  EXPECT_EQ(sdk::GenerateNewCustomerFragment({.FragmentType = "hsm_wrap_encrypt"}).error().Message(),
            "cannot generate hsm_wrap_encrypt customer fragment: missing hsm key label");
  // Needs an empty holder, so it has to run before SetHsmInstance below.
  EXPECT_EQ(sdk::GenerateNewCustomerFragment({.FragmentType = "hsm_wrap_encrypt", .HsmKeyLabel = "k"})
                .error()
                .Message(),
            "cannot generate hsm_wrap_encrypt customer fragment: HSM not initialized");

  // Generation and re-wrapping are not handed an HSM, so the fake has to be installed in the
  // process holder.
  SetHsmInstance(std::make_shared<XorHsm>());
  auto gen = sdk::GenerateNewCustomerFragment({.FragmentType = "hsm_wrap_encrypt", .HsmKeyLabel = "a"});
  ASSERT_TRUE(gen.has_value()) << gen.error().Message();
  EXPECT_EQ(gen->Fragments[0].WrapAlg, "rsa-oaep-sha256");
  gen->Fragments[0].WrapIV = b64(16);  // stale, must disappear
  sdk::CustomerFragmentsConfigJson doc = *gen;
  // The stored label is "a", so naming "z" as the old key must be refused.
  sdk::RewrapCustomerFragmentInput mismatch{.OldKekRef = "z", .NewKekRef = "b"};
  EXPECT_EQ(
      sdk::RewrapCustomerFragment(&doc, mismatch).error().Message(),
      "old kek reference mismatch for customer fragment " + doc.Fragments[0].Id + ": provided z, stored a");
  // OldKekRef is left empty on purpose: the call is expected to accept that and fill in the stored
  // label "a", which is checked below.
  sdk::RewrapCustomerFragmentInput in{.NewKekRef = "b"};
  doc.Fragments[0].WrapIV.clear();
  auto r = sdk::RewrapCustomerFragment(&doc, in);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(in.OldKekRef, "a");
  EXPECT_EQ(doc.Fragments[0].HsmKeyLabel, "b");
  EXPECT_TRUE(doc.Fragments[0].WrapIV.empty());
  // The re-wrapped fragment still loads to the same secret.
  EXPECT_TRUE(InitCustomerFragment(doc.Fragments[0], GetHsmInstance()));
  // Empties the holder so that later tests do not find this fake installed.
  ASSERT_TRUE(CloseHsmInstance());
}

// An HSM whose HKDF mixes label, data and position, so outputs differ by
// input; Unwrap hands back the wrapped bytes minus a leading marker byte.
class MixHsm : public Hsm {
 public:
  // Each byte is data, position times 29 and label XORed together, cut to 8 bits. For data 0x21
  // and label "L" (0x4C), byte 0 is 0x6D and byte 1 is 0x21 ^ 0x1D ^ 0x4C = 0x70. The position
  // term makes the two 32-byte halves differ even for constant data, so halves loaded into the
  // wrong places would show.
  Result<Bytes> Hkdf(std::string_view label, ByteView data, int64_t n) override {
    Bytes out(static_cast<size_t>(n));
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<uint8_t>((data.empty() ? 0 : data[i % data.size()]) ^ (i * 29) ^ label[0]);
    return out;
  }
  Result<Bytes> Unwrap(std::string_view, std::string_view, ByteView w, const std::optional<WrapParams>&) override {
    if (w.empty()) return Fail("nothing to unwrap");
    return Bytes(w.begin() + 1, w.end());
  }
  Result<WrapResult> Wrap(std::string_view, std::string_view, ByteView, const std::optional<WrapParams>&) override {
    return Fail("not used");
  }
};

// Each HSM kind is a standard fragment over the bytes the HSM yields, except
// that an HSM-secured fragment's static secret never leaves the HSM.
TEST(CustomerFragment, HsmKindsAgreeWithAStandardFragmentOverTheHsmOutput) {
  auto hsm = std::make_shared<MixHsm>();
  const Bytes value(64, 0x21), data = {'d', 'd', '-', '1'};
  // The bytes the loader will get from the HSM for this value and label; 64 matches the length it
  // asks for.
  const Bytes hkdfOut = hsm->Hkdf("L", value, 64).value();
  auto standard = [](const Bytes& v) {
    return InitCustomerFragment({.Id = "s", .Value = crypto_ex::Base64Encode(v)}, nullptr).value();
  };

  auto wrapped = InitCustomerFragment(
      {.Id = "w", .Value = crypto_ex::Base64Encode(value), .FragmentType = "hsm_wrap_hmac", .HsmKeyLabel = "L"}, hsm);
  ASSERT_TRUE(wrapped.has_value()) << wrapped.error().Message();
  EXPECT_EQ((*wrapped)->Derive(32, data).value(), standard(hkdfOut)->Derive(32, data).value());

  // 65 bytes: one marker, then the value. MixHsm drops the marker, leaving the 64 bytes the loader
  // requires.
  Bytes sealed(value.size() + 1, 0xEE);
  std::copy(value.begin(), value.end(), sealed.begin() + 1);
  auto unwrapped = InitCustomerFragment(
      {.Id = "e", .Value = crypto_ex::Base64Encode(sealed), .FragmentType = "hsm_wrap_encrypt", .HsmKeyLabel = "L"},
      hsm);
  ASSERT_TRUE(unwrapped.has_value()) << unwrapped.error().Message();
  EXPECT_EQ((*unwrapped)->Derive(64, data).value(), standard(value)->Derive(64, data).value());
  // A 64-byte wrapped value unwraps to 63 bytes here, showing that this kind is measured after
  // unwrapping and not before.
  EXPECT_EQ(InitCustomerFragment({.Id = "e", .Value = b64(64), .FragmentType = "hsm_wrap_encrypt", .HsmKeyLabel = "L"},
                                 hsm)
                .error()
                .Message(),
            "the decrypted customer fragment value is invalid. want length 64, got: 63");

  auto secured = InitCustomerFragment(
      {.Id = "h", .Value = crypto_ex::Base64Encode(value), .FragmentType = "hsm_secured", .HsmKeyLabel = "L"}, hsm);
  ASSERT_TRUE(secured.has_value()) << secured.error().Message();
  // The static length 999 must have no effect, as the keyed step goes straight to the HSM under
  // the label.
  EXPECT_EQ((*secured)->HmacWithStaticVal(999, 8, data).value(), hsm->Hkdf("L", data, 8).value());
  // The ephemeral half still comes from bytes 32 onwards of the HKDF output, just as in a standard
  // fragment over those bytes.
  EXPECT_EQ((*secured)->GetEphemeralVal(16).value(), standard(hkdfOut)->GetEphemeralVal(16).value());

  // With an HSM present, the missing label is the next thing refused, before the HSM is asked to
  // derive or unwrap anything.
  for (const char* t : {"hsm_secured", "hsm_wrap_hmac", "hsm_wrap_encrypt"}) {
    EXPECT_EQ(InitCustomerFragment({.Id = "a", .Value = b64(64), .FragmentType = t}, hsm).error().Message(),
              "missing key label")
        << t;
  }
}

TEST(CustomerFragment, HsmHolder) {
  EXPECT_TRUE(CloseHsmInstance().has_value());  // nothing to close is no error
  ::unsetenv("PKCS11_LIB_PATH");
  auto none = InitHsmFromEnv();
  ASSERT_TRUE(none.has_value());
  // Without the library path the result is a success holding null, not an error.
  EXPECT_EQ(*none, nullptr);
  ::setenv("PKCS11_LIB_PATH", "/usr/lib/softhsm/libsofthsm2.so", 1);
  ::unsetenv("PKCS11_TOKEN_LABEL");
  // The path is set but the token label is not, so a build with HSM support complains about the
  // label, while one without it refuses before reading any settings.
  EXPECT_EQ(InitHsmFromEnv().error().Message(), HsmSupported()
                                                    ? "no PKCS#11 token label given (PKCS11_TOKEN_LABEL)"
                                                    : "HSM not supported on windows/FIPS");
  ::unsetenv("PKCS11_LIB_PATH");

  SetHsmInstance(std::make_shared<MixHsm>());
  EXPECT_NE(GetHsmInstance(), nullptr);
  EXPECT_TRUE(CloseHsmInstance().has_value());
  // Closing must also clear the holder, or callers could still pick up a closed instance.
  EXPECT_EQ(GetHsmInstance(), nullptr);
}

// The message has to carry both the path and the system's reason for the failed open.
TEST(CustomerFragment, LoadFromFileFailure) {
  auto r = sdk::LoadCustomerFragmentsFromFile("/nonexistent/cf.json");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "failed to load customer fragments from file /nonexistent/cf.json. error: open "
            "/nonexistent/cf.json: no such "
            "file or directory");
}

}  // namespace
}  // namespace morvelin::customer_fragment
