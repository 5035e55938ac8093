// Derivation data and derived keys: which derivation data a new encryption
// uses, how the key-fragment servers' derivation data become the record that
// is stored in the ciphertext and bound into the key, how fragments (and a
// customer fragment) combine into the key, and which AES handler a key type
// uses.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/customer_fragment.h"

namespace morvelin::crypto_ex {

// The caller's encryption context: each element is a key immediately followed
// by its value ("iv<base64>", "paddedfalse", ...).
using EncryptionContext = std::vector<std::string>;

// Item type -> key size in bytes; 0 for a type not in the table.
int64_t KeySizeOfType(std::string_view itemType);

Result<Bytes> generateDerivationData(std::string_view keyType, ByteView plaintext, const CustomerFragment* cf,
                                     const EncryptionContext& ctx);

struct IvAndPad {
  Bytes Iv;
  bool Padded = true;
};
Result<IvAndPad> getIvAndPadFromAad(const EncryptionContext& ctx);

struct CombinedDerivationsData {
  Bytes Record;                // entry size, count, entries
  std::vector<Bytes> Entries;  // decoded entries in server order
};
// mode is empty or "Hmac".
Result<CombinedDerivationsData> combineDerivationsData(std::string_view keyType, std::string_view mode,
                                                       const std::vector<std::string>& derivationsData);
Result<CombinedDerivationsData> combineDDForProbabilisticAlg(const std::vector<std::string>& derivationsData);
Result<CombinedDerivationsData> combineDDForDeterministicAlg(const std::vector<std::string>& derivationsData);

// One key-fragment server's answer, in the order of the request list
// (ascending numeric server id).
struct DerivedFragmentResult {
  std::string DerivedFragment;  // standard base64
  std::string DerivationData;
};
struct DerivedKey {
  Bytes Key;
  std::vector<std::string> DerivationsData;  // as the servers returned them
};
// Combines the servers' answers (and the customer fragment, when the key has
// one) into the key: HKDF-SHA-256(f1 ^ ... ^ fN [^ cf], info = record,
// length = itemSize). Per-server request failures are the caller's to report
// before this step.
Result<DerivedKey> extractDerivedKeyAndDerivationsData(std::string_view itemType, int64_t itemSize,
                                                       const std::vector<DerivedFragmentResult>& results,
                                                       const CustomerFragment* cf, std::string_view mode);

Result<std::unique_ptr<AesHandler>> cryptoHandlerByKeyType(std::string_view keyType, ByteView key,
                                                           const EncryptionContext& ctx);

Result<Bytes> XorFragments(const std::vector<Bytes>& fragments);
// dst[i] = a[i] ^ b[i] over the shorter operand; returns the count written.
// dst may alias an operand and must hold at least that many bytes.
size_t fastXORBytes(std::span<uint8_t> dst, ByteView a, ByteView b);

}  // namespace morvelin::crypto_ex
