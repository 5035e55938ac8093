/*
 * Checks the symmetric side of the crypto adapter against published vectors, against OpenSSL's own
 * SIV, and by round trips. Engines come from the one shared adapter; an engine makes a handler
 * bound to key and associated data (or IV), and the handler then encrypts or decrypts. Bad keys
 * and IVs show up as errors of the first Encrypt, not of NewHandler, which is why the error cases
 * chain the two calls. The last test instead builds adapters itself and steers the shared one's
 * setup through the FIPS environment variable.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>
#include <sstream>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/symmetric.h"

namespace morvelin::crypto_ex {
namespace {

// For literals known to be valid hex: the decode result is unwrapped without a check.
Bytes Hex(std::string_view h) { return *HexDecode(h); }
const CryptoAdapter& A() { return SharedCryptoAdapter(); }
// The first dereference unwraps what AesSiv() returns, the second follows the pointer held in it.
const AesSivEngine& Siv() { return **A().AesSiv(); }
const AesCbcEngine& Cbc() { return **A().AesCbc(); }

TEST(AesSiv, Rfc5297Vectors) {
  auto a1 = Siv().NewHandler(Hex("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"),
                             {Hex("101112131415161718191a1b1c1d1e1f2021222324252627")});
  // 14 bytes of plaintext give 30 of output, the 16-byte tag first.
  EXPECT_EQ(HexEncode(*a1->Encrypt(Hex("112233445566778899aabbccddee"))),
            "85632d07c6e8f37f950acd320a2ecc9340c02b9690c4dc04daef7f6afe5c");

  // Three associated data items: SIV authenticates them as an ordered list, so neither their order
  // nor the cuts between them may change. The plaintext is 47 bytes, so the last block is a
  // partial one.
  auto a2 = Siv().NewHandler(
      Hex("7f7e7d7c7b7a79787776757473727170404142434445464748494a4b4c4d4e4f"),
      {Hex("00112233445566778899aabbccddeeffdeaddadadeaddadaffeeddccbbaa99887766554433221100"),
       Hex("102030405060708090a0"), Hex("09f911029d74e35bd84156c5635688c0")});
  Bytes pt =
      Hex("7468697320697320736f6d6520706c61696e7465787420746f20656e6372797074207573696e67205349562d414553");
  Bytes ct = *a2->Encrypt(pt);
  EXPECT_EQ(HexEncode(ct),
            "7bdb6e3b432667eb06f4d14bff2fbd0fcb900f2fddbe404326601965c889bf17dba77ceb094fa663b7a3f748ba8af829"
            "ea64ad5"
            "44a272e9c485b62a3fd5c0d");
  EXPECT_EQ(*a2->Decrypt(ct), pt);
}

TEST(AesSiv, EmptyPlaintextAndEmptyAssociatedData) {
  // Reference values from an independent RFC 5297 implementation.
  EXPECT_EQ(HexEncode(*Siv().NewHandler(Bytes(32), {})->Encrypt({})), "b0f7a0dfbe76c85b5e29bb31aaecfc77");
  // A list holding one empty item is not an empty list: the item still enters the tag computation,
  // so the result differs from the line above.
  EXPECT_EQ(HexEncode(*Siv().NewHandler(Bytes(32), {Bytes{}})->Encrypt({})),
            "ee1b98fdad31f877c8542eb56cf30fe5");
  // A bare 16-byte tag is a valid message and opens to an empty value, not to an error.
  EXPECT_TRUE(Siv().NewHandler(Bytes(32), {})->Decrypt(Hex("b0f7a0dfbe76c85b5e29bb31aaecfc77"))->empty());
}

// AES-SIV of OpenSSL's own provider, for comparison: tag then ciphertext.
Bytes OpenSslSiv(const Bytes& key, const std::vector<Bytes>& aad, const Bytes& pt) {
  // SIV splits its key into a MAC half and an encryption half, so 32 bytes mean AES-128. Sizes
  // other than 32 and 48 fall through to AES-256.
  const char* name = key.size() == 32 ? "AES-128-SIV" : key.size() == 48 ? "AES-192-SIV" : "AES-256-SIV";
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(16 + pt.size());
  int n = 0;
  // Each step runs only if those before it succeeded, so a failure skips straight to the two
  // frees, which accept null.
  bool ok = c != nullptr && ctx != nullptr && EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), nullptr) == 1;
  // A null output marks the input as associated data. Each call adds one list item, so joining the
  // items into one call would give another tag.
  for (const auto& a : aad) ok = ok && EVP_EncryptUpdate(ctx, nullptr, &n, a.data(), static_cast<int>(a.size())) == 1;
  // The ciphertext goes in at offset 16 to leave room for the tag, which can be read only once
  // encryption is done.
  ok = ok && EVP_EncryptUpdate(ctx, out.data() + 16, &n, pt.data(), static_cast<int>(pt.size())) == 1 &&
       EVP_EncryptFinal_ex(ctx, out.data() + 16 + n, &n) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, out.data()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  // Real output has at least 16 bytes, so an empty value can't pass for a result and the caller's
  // comparison fails.
  return ok ? out : Bytes{};
}

// 57 lengths, three key sizes and two associated data lists make 342 comparisons.
TEST(AesSiv, SameAsOpenSslForEveryLengthAndKeySize) {
  std::vector<size_t> lengths;
  // Up to three blocks, with each possible remainder. Below 16 bytes SIV pads the plaintext for
  // its MAC, from 16 on it mixes into the tail instead, so both paths run.
  for (size_t n = 1; n <= 48; ++n) lengths.push_back(n);
  // Sizes at 1024, one byte and one block around it, and long ones; 5461 leaves a 5-byte tail
  // after 341 blocks.
  for (size_t n : {1008, 1023, 1024, 1025, 1040, 1041, 2047, 4096, 5461}) lengths.push_back(n);
  for (size_t keyLen : {32, 48, 64}) {
    Bytes key(keyLen);
    // A varying pattern makes the two key halves differ, so swapping them would change the output.
    for (size_t i = 0; i < keyLen; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
    for (const auto& aad : {std::vector<Bytes>{}, std::vector<Bytes>{Bytes(20, 9), Bytes(33, 4)}}) {
      for (size_t n : lengths) {
        Bytes pt(n);
        for (size_t i = 0; i < n; ++i) pt[i] = static_cast<uint8_t>(i * 13 + n);
        auto h = Siv().NewHandler(key, aad);
        auto ct = h->Encrypt(pt);
        // Stops here on an error, before *ct is read.
        ASSERT_TRUE(ct);
        ASSERT_EQ(*ct, OpenSslSiv(key, aad, pt)) << "key " << keyLen << " length " << n << " aad " << aad.size();
        EXPECT_EQ(*h->Decrypt(*ct), pt);
      }
    }
  }
}

TEST(AesSiv, Errors) {
  EXPECT_EQ(Siv().NewHandler(Bytes(16), {})->Encrypt(AsBytes("x")).error().Message(),
            "SIV requires a 32-, 48-, or 64-byte key.");
  // 127 items is the first count refused.
  EXPECT_EQ(Siv().NewHandler(Bytes(32), std::vector<Bytes>(127))->Encrypt(AsBytes("x")).error().Message(),
            "len(associated) may be no more than 126.");
  auto h = Siv().NewHandler(Bytes(64, 3), {ToBytes(std::string_view("ad"))});
  // One byte less than a tag.
  EXPECT_EQ(h->Decrypt(Bytes(15)).error().Message(), "Invalid ciphertext; length must be at least 16.");
  Bytes ct = *h->Encrypt(AsBytes("secret"));
  EXPECT_EQ(ct, *h->Encrypt(AsBytes("secret")));  // deterministic
  // The last byte belongs to the ciphertext, as the tag is in front; the tag recomputed on
  // decryption then no longer matches.
  ct.back() ^= 1;
  EXPECT_EQ(h->Decrypt(ct).error().Message(),
            "Couldn't validate the authenticity of the ciphertext and associated data.");
}

TEST(AesGcm, LayoutNoncesAndAuthentication) {
  auto h = A().AesGcm()->NewHandler(Bytes(32, 9), AsBytes("aad"));
  Bytes empty = *h->Encrypt({});
  EXPECT_EQ(empty.size(), 28u);
  Bytes c1 = *h->Encrypt(AsBytes("same")), c2 = *h->Encrypt(AsBytes("same"));
  EXPECT_EQ(c1.size(), 12u + 4 + 16);
  // Only the first 12 bytes, the nonces, are compared: equal plaintexts must still draw different
  // ones.
  EXPECT_NE(Bytes(c1.begin(), c1.begin() + 12), Bytes(c2.begin(), c2.begin() + 12));
  EXPECT_EQ(AsString(*h->Decrypt(c1)), "same");
  // Same key, other associated data: the message must not open.
  auto other = A().AesGcm()->NewHandler(Bytes(32, 9), AsBytes("other"));
  EXPECT_EQ(other->Decrypt(c1).error().Message(), "cipher: message authentication failed");
  // 20 bytes hold a nonce but no full tag, which is reported as an authentication failure and not
  // as a short input.
  EXPECT_EQ(h->Decrypt(Bytes(20)).error().Message(), "cipher: message authentication failed");
  EXPECT_FALSE(A().AesGcm()->NewHandler(Bytes(20), {})->Encrypt(AsBytes("x")).has_value());
}

// A message sealed in pieces of any sizes (an empty one included) is one
// message: Decrypt opens it whole, under the handle's associated data, and a
// one-shot seal between two piecewise ones draws a nonce of its own.
TEST(AesGcm, SealedInPiecesIsOneMessage) {
  auto h = A().AesGcm()->NewHandler(Bytes(32, 9), AsBytes("aad"));
  // A plain pointer obtained from the handler, which h goes on owning; h has to outlive its use.
  GcmInPlace* gcm = InPlaceGcm(*h);
  ASSERT_NE(gcm, nullptr);
  std::string plain;
  for (int i = 0; i < 5000; i++) plain += static_cast<char>('a' + i % 26);
  Bytes nonces;
  // 1000 is 62 blocks and 8 bytes, so its pieces end inside a block and the cipher state must
  // carry over; 4096 leaves a last piece of 904.
  for (size_t piece : {size_t{1}, size_t{16}, size_t{1000}, size_t{4096}, plain.size()}) {
    Bytes sealed(12 + plain.size() + 16);
    ASSERT_TRUE(gcm->SealBegin(sealed.data()).has_value());
    for (size_t at = 0; at < plain.size(); at += piece) {
      size_t n = std::min(piece, plain.size() - at);
      ASSERT_TRUE(gcm->SealPiece(AsBytes(plain).subspan(at, n), sealed.data() + 12 + at).has_value());
      // An empty piece writes nothing, so its output may be null, and the message goes on
      // unchanged.
      if (at == 0) { ASSERT_TRUE(gcm->SealPiece({}, nullptr).has_value()); }
    }
    ASSERT_TRUE(gcm->SealEnd(sealed.data() + 12 + plain.size()).has_value());
    EXPECT_EQ(AsString(*h->Decrypt(sealed)), plain) << piece;
    EXPECT_NE(AsString(ByteView(sealed).subspan(12, 16)), plain.substr(0, 16));
    nonces.insert(nonces.end(), sealed.begin(), sealed.begin() + 12);
    // Comes after SealEnd, since no other seal may run on the handle while a piecewise one is
    // open.
    Bytes between = *h->Encrypt(AsBytes("x"));
    nonces.insert(nonces.end(), between.begin(), between.begin() + 12);
  }
  // Five rounds add two nonces each; the set holds ten only if none repeats.
  std::set<Bytes> distinct;
  for (size_t i = 0; i < nonces.size(); i += 12) distinct.insert(Bytes(nonces.begin() + i, nonces.begin() + i + 12));
  EXPECT_EQ(distinct.size(), nonces.size() / 12);

  // Sealed in place: the pieces' plaintext overwritten by their ciphertext.
  Bytes inPlace(12 + 10 + 16);
  std::copy_n(AsBytes("0123456789").begin(), 10, inPlace.begin() + 12);
  ASSERT_TRUE(gcm->SealBegin(inPlace.data()).has_value());
  // Input and output are the same bytes. The pieces of 4 and 6 start at 12 and 16, so the tag
  // belongs at 22.
  ASSERT_TRUE(gcm->SealPiece(ByteView(inPlace).subspan(12, 4), inPlace.data() + 12).has_value());
  ASSERT_TRUE(gcm->SealPiece(ByteView(inPlace).subspan(16, 6), inPlace.data() + 16).has_value());
  ASSERT_TRUE(gcm->SealEnd(inPlace.data() + 22).has_value());
  EXPECT_EQ(AsString(*h->Decrypt(inPlace)), "0123456789");
}

// Sealing and opening in place give the same bytes as Encrypt and Decrypt,
// with associated data, and a failed open leaves no plaintext behind.
TEST(AesGcm, InPlaceMatchesEncryptAndDecrypt) {
  auto h = A().AesGcm()->NewHandler(Bytes(32, 9), AsBytes("aad"));
  GcmInPlace* gcm = InPlaceGcm(*h);
  ASSERT_NE(gcm, nullptr);
  EXPECT_EQ(InPlaceGcm(*Siv().NewHandler(Bytes(32, 1), {})), nullptr);
  EXPECT_EQ(InPlaceGcm(*Cbc().NewHandler(Bytes(16, 1), Bytes(16, 2), true)), nullptr);

  Bytes sealed(12 + 5 + 16, 0);
  std::copy_n(AsBytes("hello").begin(), 5, sealed.begin() + 12);
  ASSERT_TRUE(gcm->SealInPlace(sealed).has_value());
  EXPECT_EQ(AsString(*h->Decrypt(sealed)), "hello");

  Bytes enc = *h->Encrypt(AsBytes("world"));
  // enc stays intact for the damaged copy and for OpenTo below.
  Bytes opened = enc;
  auto plain = gcm->OpenInPlace(opened);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(AsString(ByteView(*plain)), "world");
  EXPECT_EQ(plain->data(), opened.data() + 12);

  Bytes damaged = enc;
  damaged.back() ^= 1;
  EXPECT_EQ(gcm->OpenInPlace(damaged).error().Message(), "cipher: message authentication failed");
  // The five message bytes must be zero, neither plaintext nor the old ciphertext.
  EXPECT_EQ(Bytes(damaged.begin() + 12, damaged.begin() + 17), Bytes(5, 0));
  // 11 bytes can't hold the nonce; 27 hold it but leave 15, one short of a tag. The two get
  // different errors.
  Bytes shortOne(11), noTag(27);
  EXPECT_EQ(gcm->OpenInPlace(shortOne).error().Message(), "cipher: ciphertext too short");
  EXPECT_EQ(gcm->OpenInPlace(noTag).error().Message(), "cipher: message authentication failed");
  EXPECT_FALSE(gcm->SealInPlace(noTag).has_value());

  // Into another buffer: the same bytes, the same refusals.
  Bytes to(12 + 5 + 16);
  ASSERT_TRUE(gcm->SealTo(AsBytes("again"), to).has_value());
  EXPECT_EQ(AsString(*h->Decrypt(to)), "again");
  // 32 bytes where a 5-byte message needs 33.
  Bytes tooShort(12 + 4 + 16);
  EXPECT_FALSE(gcm->SealTo(AsBytes("again"), tooShort).has_value());
  Bytes out(5);
  ASSERT_TRUE(gcm->OpenTo(enc, out).has_value());
  EXPECT_EQ(AsString(out), "world");
  EXPECT_EQ(gcm->OpenTo(damaged, out).error().Message(), "cipher: message authentication failed");
  // out held "world" from the successful open, so zeros show that the failed one cleared it.
  EXPECT_EQ(out, Bytes(5, 0));
  EXPECT_EQ(gcm->OpenTo(shortOne, out).error().Message(), "cipher: ciphertext too short");
}

TEST(AesCbc, PaddingSizes) {
  Bytes key(16, 1), iv(16, 2);
  auto padded = Cbc().NewHandler(key, iv, true);
  // A whole block gains a full block of padding, 16 to 32, so that the padding can always be told
  // from data; 15 bytes gain just one.
  EXPECT_EQ(padded->Encrypt(Bytes(16))->size(), 32u);
  EXPECT_EQ(padded->Encrypt(Bytes(15))->size(), 16u);
  EXPECT_EQ(padded->Decrypt(*padded->Encrypt(Bytes(15, 7)))->size(), 15u);
  auto raw = Cbc().NewHandler(key, iv, false);
  EXPECT_EQ(raw->Encrypt(Bytes(32))->size(), 32u);
  // Without padding the input must be a multiple of 16.
  EXPECT_FALSE(raw->Encrypt(Bytes(31)).has_value());
  EXPECT_FALSE(Cbc().NewHandler(key, Bytes(12), true)->Encrypt(Bytes(16)).has_value());
}

// Every padding fault gives one message; nothing comes back as plaintext.
TEST(AesCbc, BadPaddingIsAnError) {
  // Both handlers share key and IV: raw encrypts a chosen block without adding padding, so padded
  // takes that block's own last bytes for the padding.
  Bytes key(32, 4), iv(16, 5);
  auto raw = Cbc().NewHandler(key, iv, false);
  auto padded = Cbc().NewHandler(key, iv, true);
  struct Case {
    const char* name;
    Bytes plain;  // a decrypted last block as the attacker shapes it
  } cases[] = {
      {"count zero", Bytes(16, 0)},
      {"count seventeen", Bytes(16, 17)},
      {"one padding byte differs",
       [] {
         // The last byte claims four padding bytes, 12 to 15, but byte 13 is 3. Checking the last
         // byte alone would accept this.
         Bytes b(16, 4);
         b[13] = 3;
         return b;
       }()},
      {"count over the whole block with a stray first byte",
       [] {
         // A count of 16 is allowed, so the check has to reach back to byte 0.
         Bytes b(16, 16);
         b[0] = 0;
         return b;
       }()},
  };
  for (const auto& c : cases) {
    Bytes ct = *raw->Encrypt(c.plain);
    auto r = padded->Decrypt(ct);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().Message(), "crypto/cipher: invalid padding") << c.name;
  }
  EXPECT_EQ(padded->Decrypt({}).error().Message(), "crypto/cipher: invalid padding");

  // A wrong key almost never yields valid padding: over many messages it must
  // fail far more often than the 1-in-16 of a last-byte-only check.
  auto wrong = Cbc().NewHandler(Bytes(32, 6), iv, true);
  int accepted = 0;
  // Random last blocks pass a full check about once in 255, so between one and two of 400; a mere
  // 1-to-16 range check on the last byte would pass about 25.
  for (int i = 0; i < 400; ++i) {
    Bytes msg(40, static_cast<uint8_t>(i));
    if (wrong->Decrypt(*padded->Encrypt(msg)).has_value()) ++accepted;
  }
  EXPECT_LT(accepted, 10);
}

TEST(Hkdf, Rfc5869Vectors) {
  const HkdfEngine* h = A().Hkdf();
  // The arguments are secret, info, length, salt. 42 bytes take one whole SHA-256 block and 10
  // bytes of a second.
  EXPECT_EQ(HexEncode(*h->Derive(Bytes(22, 0x0b), Hex("f0f1f2f3f4f5f6f7f8f9"), 42,
                                 Hex("000102030405060708090a0b0c"))),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  EXPECT_EQ(HexEncode(*h->Derive(Bytes(22, 0x0b), {}, 42, {})),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST(Hkdf, Lengths) {
  const HkdfEngine* h = A().Hkdf();
  EXPECT_TRUE(h->Derive(AsBytes("s"), AsBytes("i"), 0, {})->empty());
  // 8160 is 255 blocks of 32 bytes, the most HKDF's one-byte block counter allows; one byte more
  // would need block 256.
  EXPECT_EQ(h->Derive(AsBytes("s"), AsBytes("i"), 8160, {})->size(), 8160u);
  EXPECT_EQ(h->Derive(AsBytes("s"), AsBytes("i"), 8161, {}).error().Message(), "derivation process failed");
  EXPECT_FALSE(h->Derive(AsBytes("s"), AsBytes("i"), -1, {}).has_value());
  // Info longer than 1024 bytes (many servers' derivation data) still works.
  EXPECT_EQ(h->Derive(AsBytes("s"), Bytes(5000, 1), 32, {})->size(), 32u);
}

TEST(Hmac, SizesAndEmptyInputs) {
  EXPECT_EQ(A().Hmac()->ComputeHmac256({}, {})->size(), 32u);
  // A 300-byte key exceeds SHA-512's 128-byte block, so HMAC hashes it first.
  EXPECT_EQ(A().Hmac()->ComputeHmac512(Bytes(300, 1), AsBytes("d"))->size(), 64u);
  // RFC 4231 test case 2.
  EXPECT_EQ(HexEncode(*A().Hmac()->ComputeHmac256(AsBytes("Jefe"), AsBytes("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Adapter, StandardSetAndFipsChoice) {
  auto a = NewCryptoAdapter(false);
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE((*a)->FipsMode());
  EXPECT_FALSE((*a)->ValidateFipsMode());
  EXPECT_NE((*a)->MlDsa(), nullptr);
  EXPECT_NE((*a)->MlKem(), nullptr);
  EXPECT_EQ(NewCryptoAdapter(true).error().Message(), "Should not be called");

  // A set variable is echoed as written, while an unset one prints nothing. "True" and "1" ask for
  // FIPS mode and fail; "yes" is echoed but counts as off.
  struct Case {
    const char* env;
    std::string out;
    bool ok;
  } cases[] = {
      {nullptr, "", true},
      {"false", "Morvelin Crypto Engine. FIPS mode: false\n", true},
      {"True", "Morvelin Crypto Engine. FIPS mode: True\n", false},
      {"1", "Morvelin Crypto Engine. FIPS mode: 1\n", false},
      {"yes", "Morvelin Crypto Engine. FIPS mode: yes\n", true},
  };
  for (const auto& c : cases) {
    if (c.env) {
      setenv("FIPS", c.env, 1);
    } else {
      unsetenv("FIPS");
    }
    std::ostringstream out;
    auto r = InitSharedCryptoAdapter(out);
    // The line is expected in the failing cases too, so it must be written before the error is
    // returned.
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(r.has_value(), c.ok) << (c.env ? c.env : "unset");
    if (!c.ok) {
      EXPECT_EQ(r.error().Message(), "Should not be called");
    }
  }
  // The environment belongs to the whole process, so the last case's value would otherwise reach
  // later tests.
  unsetenv("FIPS");
}

}  // namespace
}  // namespace morvelin::crypto_ex
