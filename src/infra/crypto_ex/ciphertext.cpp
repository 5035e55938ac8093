/*
 * Encodes and decodes the versioned ciphertext and its length-prefixed chunk form. Writers merge
 * the derivation data into one record, have CheckHeaderRecord confirm that it can be read back,
 * then lay out header and encrypted data in a single buffer. Readers go through
 * ParseCiphertextView, which checks lengths and returns views into the input; the owning forms
 * then copy the fields and keep the raw bytes as well. The writer's check and the parser's loop
 * express the same limits, so a change to one needs the matching change in the other.
 */
#include "infra/crypto_ex/ciphertext.h"

#include "infra/crypto_ex/derivation.h"

namespace morvelin::crypto_ex {
namespace {

void PutU32(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
uint32_t GetU32(const uint8_t* p) {
  // The casts come before the shifts because a byte promotes to signed int, and a value from 0x80
  // up shifted by 24 would reach the sign bit. The caller makes sure that four bytes are there.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// prefix zero bytes, the version byte, the key version, the record; room
// reserved for `encryptedSize` more bytes.
Result<Bytes> V1Header(ByteView record, int32_t keyVersion, size_t encryptedSize, size_t prefix, bool reserve) {
  MORVELIN_TRY_VOID(CheckHeaderRecord(record, encryptedSize));
  Bytes out;
  // The 5 is one version byte plus four bytes of key version.
  out.reserve(prefix + 5 + record.size() + (reserve ? encryptedSize : 0));
  out.resize(prefix);
  out.push_back(1);
  PutU32(out, static_cast<uint32_t>(keyVersion));
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

// Fills *entries only on success, with the entries as combined by the key type's rule; these can
// be fewer than the strings in dd.
Result<Bytes> EncodeV1(std::string_view keyType, int32_t keyVersion, const std::vector<std::string>& dd,
                       ByteView encrypted, std::vector<Bytes>* entries, size_t prefix) {
  MORVELIN_TRY(combined, combineDerivationsData(keyType, "", dd));
  MORVELIN_TRY(out, V1Header(combined.Record, keyVersion, encrypted.size(), prefix, true));
  out.insert(out.end(), encrypted.begin(), encrypted.end());
  *entries = std::move(combined.Entries);
  return out;
}

// Copies everything out of the view, so the result may outlive the input buffer. raw_ is left
// empty here and has to be set by the caller.
Ciphertext FromView(const CiphertextView& v, ByteView raw) {
  Ciphertext c;
  c.Version = v.Version;
  c.KeyVersion = v.KeyVersion;
  for (size_t i = 0; i < v.EntryCount; ++i) c.DerivationsData.push_back(ToBytes(v.Entry(i)));
  c.EncryptedData = ToBytes(v.EncryptedData);
  (void)raw;
  return c;
}

}  // namespace

Result<void> CheckHeaderRecord(ByteView record, size_t encryptedSize) {
  if (record.size() < 2) return Fail("invalid derivations data record");
  size_t s = record[0], n = record[1];
  // Two bytes of size and count, then the entries: one entry of 8 bytes needs a record of exactly
  // 10.
  if (record.size() != 2 + s * n) return Fail("invalid derivations data record");
  // Without entries there is no offset to overflow, and the parser accepts a header with nothing
  // after it, so the remaining checks do not apply.
  if (n == 0) return {};
  if (s == 0) return Fail("derivation data entries must not be empty");
  // Seven entries of 32 bytes end at 7 + 224 = 231 and fit; eight end at 263 and do not.
  if (7 + s * n > 255)
    return Fail("derivation data of {} entries of {} bytes do not fit in a ciphertext header", n, s);
  // The parser wants the last entry to end strictly before the end of the data, so at least one
  // encrypted byte must follow.
  if (encryptedSize == 0) return Fail("no encrypted data to write");
  return {};
}

void AppendChunk(Bytes& out, int32_t keyVersion, ByteView record, ByteView encrypted) {
  // The prefix counts itself: 4 + 5 + a 10-byte record + 3 encrypted bytes gives 22.
  PutU32(out, static_cast<uint32_t>(4 + 5 + record.size() + encrypted.size()));
  out.push_back(1);
  PutU32(out, static_cast<uint32_t>(keyVersion));
  out.insert(out.end(), record.begin(), record.end());
  out.insert(out.end(), encrypted.begin(), encrypted.end());
}

Result<Ciphertext> NewCiphertext(std::string_view keyType, int32_t keyVersion,
                                 const std::vector<std::string>& derivationsData, ByteView encryptedData) {
  Ciphertext c;
  c.Version = 1;
  c.KeyVersion = keyVersion;
  c.EncryptedData = ToBytes(encryptedData);
  MORVELIN_TRY(raw, EncodeV1(keyType, keyVersion, derivationsData, encryptedData, &c.DerivationsData, 0));
  c.raw_ = std::move(raw);
  return c;
}

Result<Bytes> CiphertextV1Header(std::string_view keyType, int32_t keyVersion,
                                 const std::vector<std::string>& derivationsData, size_t encryptedSize) {
  MORVELIN_TRY(combined, combineDerivationsData(keyType, "", derivationsData));
  // encryptedSize is used only for the readability check; no room is reserved for the data.
  return V1Header(combined.Record, keyVersion, encryptedSize, 0, false);
}

Result<CipherStreamText> NewCipherStreamtext(std::string_view keyType, int32_t keyVersion,
                                             const std::vector<std::string>& derivationsData,
                                             ByteView encryptedData) {
  CipherStreamText st;
  Ciphertext& c = st.Cipher;
  c.Version = 1;
  c.KeyVersion = keyVersion;
  c.EncryptedData = ToBytes(encryptedData);
  // The prefix of 4 leaves four zero bytes in front, filled in below once the total size is known.
  MORVELIN_TRY(raw, EncodeV1(keyType, keyVersion, derivationsData, encryptedData, &c.DerivationsData, 4));
  if (raw.size() > UINT32_MAX) return Fail("chunk too large");
  st.CipherSize = static_cast<uint32_t>(raw.size());
  raw[0] = static_cast<uint8_t>(st.CipherSize >> 24);
  raw[1] = static_cast<uint8_t>(st.CipherSize >> 16);
  raw[2] = static_cast<uint8_t>(st.CipherSize >> 8);
  raw[3] = static_cast<uint8_t>(st.CipherSize);
  c.raw_ = std::move(raw);
  return st;
}

Result<CiphertextView> ParseCiphertextView(ByteView data) {
  CiphertextView v;
  if (data.size() < 1) return Fail("not enough bytes to parse cipher version");
  // The version is passed on as read; a value other than 1 is not refused here.
  v.Version = data[0];
  if (data.size() < 5) return Fail("not enough bytes to parse key version");
  v.KeyVersion = static_cast<int32_t>(GetU32(data.data() + 1));
  if (data.size() < 7) return Fail("invalid derivations data in cipher");
  v.EntrySize = data[5];
  v.EntryCount = data[6];
  // Offsets are 8-bit on purpose: that is the format every peer reads.
  for (unsigned i = 0; i < v.EntryCount; ++i) {
    uint8_t start = static_cast<uint8_t>(7 + i * v.EntrySize);
    uint8_t end = static_cast<uint8_t>(7 + (i + 1) * v.EntrySize);
    // An end past 255 wraps below its start and is refused: the eighth 32-byte entry starts at 231
    // and ends at 263, stored as 7. An entry size of 0 fails too, as start equals end.
    if (!(end < data.size()) || !(start < end)) return Fail("invalid derivations data in cipher");
  }
  // The loop has ruled out totals above 255, so the cast loses nothing. With no entries the data
  // starts at 7 and may be empty.
  size_t dataStart = static_cast<uint8_t>(7 + v.EntrySize * v.EntryCount);
  v.Entries = data.subspan(7, static_cast<size_t>(v.EntrySize) * v.EntryCount);
  v.EncryptedData = data.subspan(dataStart);
  return v;
}

Result<Ciphertext> NewCiphertextFromBytes(ByteView data) {
  MORVELIN_TRY(v, ParseCiphertextView(data));
  Ciphertext c = FromView(v, data);
  c.raw_ = ToBytes(data);
  return c;
}

Result<CipherStreamText> NewCiphertextFromStreamBytes(ByteView data) {
  if (data.size() < 4) return Fail("not enough bytes to parse cipher version");
  CipherStreamText st;
  // The declared size is reported, not compared with the input: all bytes after the prefix are
  // parsed as the ciphertext.
  st.CipherSize = GetU32(data.data());
  MORVELIN_TRY(v, ParseCiphertextView(data.subspan(4)));
  st.Cipher = FromView(v, data);
  // Keeps the prefix too, so Bytes() gives back the whole chunk.
  st.Cipher.raw_ = ToBytes(data);
  return st;
}

}  // namespace morvelin::crypto_ex
