// The versioned ciphertext: the self-describing byte string of every value
// encrypted with a fragment-split key, and the length-prefixed chunk that
// streams are made of.
//
//   01 | key version (i32 BE) | S | N | N entries of S bytes | encrypted data
//   chunk: u32 BE (4 + ciphertext length) | ciphertext
//
// Header offsets are 8-bit, so a header is readable only when 7 + S*N <= 255.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/reflect.h"
#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex {

struct CipherStreamText;

struct Ciphertext {
  uint8_t Version = 0;
  int32_t KeyVersion = 0;
  std::vector<std::vector<uint8_t>> DerivationsData;
  std::vector<uint8_t> EncryptedData;

  // The whole encoded form (for a chunk's ciphertext: the whole chunk).
  const std::vector<uint8_t>& Bytes() const { return raw_; }

  void Reflect(reflect::DeferredFields auto& f) {
    f("Version", Version);
    f("KeyVersion", KeyVersion);
    f("DerivationsData", DerivationsData);
    f("EncryptedData", EncryptedData);
  }

 private:
  friend Result<Ciphertext> NewCiphertext(std::string_view, int32_t, const std::vector<std::string>&,
                                          ByteView);
  friend Result<Ciphertext> NewCiphertextFromBytes(ByteView);
  friend Result<CipherStreamText> NewCipherStreamtext(std::string_view, int32_t,
                                                      const std::vector<std::string>&, ByteView);
  friend Result<CipherStreamText> NewCiphertextFromStreamBytes(ByteView);
  std::vector<uint8_t> raw_;
};

struct CipherStreamText {
  uint32_t CipherSize = 0;  // whole chunk, prefix included
  Ciphertext Cipher;        // its Bytes() are the whole chunk
};

// A parsed ciphertext that points into the caller's buffer; the stream readers
// use it to avoid copying every chunk.
struct CiphertextView {
  uint8_t Version = 0;
  int32_t KeyVersion = 0;
  uint8_t EntrySize = 0;
  uint8_t EntryCount = 0;
  ByteView Entries;  // EntryCount entries of EntrySize bytes
  ByteView EncryptedData;
  ByteView Entry(size_t i) const { return Entries.subspan(i * EntrySize, EntrySize); }
};

// Writer: key type and derivation-data strings (standard base64, one per
// key-fragment server in ascending id order) are combined into the header
// record by the key type's rule. Refuses a header that a reader could not
// parse back.
Result<Ciphertext> NewCiphertext(std::string_view keyType, int32_t keyVersion,
                                 const std::vector<std::string>& derivationsData, ByteView encryptedData);
// The bytes of a version-1 ciphertext before its encrypted data, for a
// writer that sends the two parts separately instead of joining them.
Result<Bytes> CiphertextV1Header(std::string_view keyType, int32_t keyVersion,
                                 const std::vector<std::string>& derivationsData, size_t encryptedSize);
Result<CipherStreamText> NewCipherStreamtext(std::string_view keyType, int32_t keyVersion,
                                             const std::vector<std::string>& derivationsData,
                                             ByteView encryptedData);

// Readers.
Result<Ciphertext> NewCiphertextFromBytes(ByteView data);
Result<CipherStreamText> NewCiphertextFromStreamBytes(ByteView data);
Result<CiphertextView> ParseCiphertextView(ByteView data);

// Appends one chunk (prefix and version-1 ciphertext) built from an already
// combined derivation-data record (entry size, count, entries) to `out`.
// The record must have passed CheckHeaderRecord.
void AppendChunk(Bytes& out, int32_t keyVersion, ByteView record, ByteView encryptedData);
// Whether a ciphertext with this record and this much encrypted data can be
// read back; the error says why not.
Result<void> CheckHeaderRecord(ByteView record, size_t encryptedSize);

}  // namespace morvelin::crypto_ex
