// OpenPGP operations with GPG classic keys, and the client's public GPG
// operations over them.

#include "sdk/internal/classic_key_gpg.h"

#include "infra/crypto_ex/pgp_keys.h"
#include "infra/types/item_lookup.h"
#include "infra/utils/utils.h"
#include "sdk/internal/classic_key_value.h"

namespace morvelin::sdk::internal {

namespace {

using crypto_ex::ByteView;

// The key's item, read with the caller's credentials. With `mustBeGpg` it must
// be a classic key of a GPG type.
Result<types::Item> describeGpgKey(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                   int64_t itemId, bool mustBeGpg) {
  // Credentials come first because GetItem is called in the caller's name; if they can't be had,
  // the item is not asked for.
  MORVELIN_TRY(creds, c.GetDUZCreds());
  types::DescribeItemInput d;
  d.Name = keyName;
  d.DisplayId = displayId;
  d.ID = itemId;
  auto item = c.GetDuzApi()->GetItem(creds, d);
  // Wrapf puts the service's error in the braces, so the caller sees the cause behind a fixed
  // prefix.
  if (!item) return Fail(Wrapf(item.error(), "failed to obtain details on key {}"));
  if (mustBeGpg) {
    // The item type is tested before the nested key type is read. A static secret is thus refused
    // as "must be a classic key", and an AES classic key gets as far as the next check and is
    // refused as "must be a GPG key".
    if (item->ItemType.str() != "CLASSIC_KEY")
      return Fail("unsupported operation - the provided key must be a classic key");
    if (!item->ItemGeneralInfo->ClassicKeyInfo->KeyType.IsGPG())
      return Fail("unsupported operation - the provided key must be a GPG key");
  }
  return item;
}

// The armored private key of the item's version (the value cache may
// answer), fetched by display id.
Result<Bytes> fetchGpgKey(ClientImpl& c, const types::Item& item, int32_t version, bool encryption) {
  types::GetClassicKeyValueInput in;
  // The display id comes from the item just read, so the value lookup works the same whether the
  // caller gave a name, a display id or an item id.
  in.DisplayId = item.DisplayId;
  in.Version = version;
  in.IsEncryptionOperation = encryption;
  auto value = getClassicKeyValue(c, in);
  if (!value) return Fail(Wrapf(value.error(), "failed to retrieved classic key :{}"));
  return std::move(value->Value);
}

// The item and key of an encryption or decryption: checked to be a GPG
// classic key; a version below 1 is the item's latest.
Result<Bytes> encryptionKey(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                            int64_t itemId, int32_t version) {
  MORVELIN_TRY(item, describeGpgKey(c, keyName, displayId, itemId, true));
  // Versions 0 and -3 both become LastVersion, while 1 stays 1 even when the latest is 2. The
  // final true marks the fetch as an encryption operation; latestKey passes false.
  return fetchGpgKey(c, item, version >= 1 ? version : item.LastVersion, true);
}

// The key's latest version, for signatures and their checks.
Result<Bytes> latestKey(ClientImpl& c, const std::string& keyName, const std::string& displayId, int64_t itemId,
                        bool mustBeGpg) {
  MORVELIN_TRY(item, describeGpgKey(c, keyName, displayId, itemId, mustBeGpg));
  // No version parameter exists here, so a message signed before the key got a new version is
  // checked against the new version's key.
  return fetchGpgKey(c, item, item.LastVersion, false);
}

bool isBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\f'; }

// Blanks and tabs that end a line are dropped (the line end becomes a bare
// line feed), then white space around the text.
std::string cleanArmored(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  // The index moves by hand: one step for an ordinary character, a whole run for blanks. Either
  // branch moves it forward, so the loop ends. Output is never longer than the input, which makes
  // the reserve above enough.
  for (size_t i = 0; i < in.size();) {
    if (!isBlank(in[i])) {
      out += in[i++];
      continue;
    }
    size_t end = i;
    while (end < in.size() && isBlank(in[end])) ++end;
    // One carriage return after the blanks is skipped only to look for a line feed behind it. For
    // "ab \t\r\ncd" the run ends at the carriage return, next points at the line feed, and the
    // output is "ab\ncd".
    size_t next = end < in.size() && in[end] == '\r' ? end + 1 : end;
    if (next < in.size() && in[next] == '\n') {
      out += '\n';
      i = next + 1;
    } else {
      // Blanks inside a line are kept as they are, as in "Version: 1". A carriage return after
      // them is not consumed here; the next round copies it.
      out.append(in.substr(i, end - i));
      i = end;
    }
  }
  return utils::TrimSpace(out);
}

constexpr std::string_view kArmoredMessage = "-----BEGIN PGP MESSAGE-----";

}  // namespace

// Needs no pass phrase, since encrypting uses the public part of the key. It therefore works with
// a locked key too.
Result<Bytes> encryptGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId, int64_t itemId,
                         int32_t version, ByteView plain) {
  MORVELIN_TRY(key, encryptionKey(c, keyName, displayId, itemId, version));
  auto armored = crypto_ex::pgpEncrypt(key, plain);
  if (!armored) return Fail(Wrapf(armored.error(), "failed to GPG encrypt message :{}"));
  return crypto_ex::ToBytes(*armored);
}

Result<Bytes> decryptGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId, int64_t itemId,
                         int32_t version, ByteView cipher, const Passphrase& passphrase) {
  // Decryption must name the version that encrypted the message. With version 0 the latest key is
  // used, and a message made for version 1 then fails once version 2 exists.
  MORVELIN_TRY(key, encryptionKey(c, keyName, displayId, itemId, version));
  // The marker may stand anywhere, so text or white space before it does not make a message count
  // as binary. Input without the marker is taken as binary and armored, which leaves one text form
  // for the steps below.
  std::string armored = crypto_ex::AsString(cipher).find(kArmoredMessage) == std::string_view::npos
                            ? crypto_ex::pgpArmorMessage(cipher)
                            : crypto_ex::ToString(cipher);
  auto plain = crypto_ex::pgpDecrypt(key, cleanArmored(armored), passphrase);
  if (!plain) return Fail(Wrapf(plain.error(), "failed to GPG decrypt message :{}"));
  return plain;
}

Result<Bytes> signGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId, int64_t itemId,
                      ByteView message, const Passphrase& passphrase) {
  // The item's type is not checked for signatures. For a key of another kind, the value is fetched
  // and the OpenPGP library then fails to read it as a key.
  MORVELIN_TRY(key, latestKey(c, keyName, displayId, itemId, false));
  // The result is an encrypted message with the signature inside, not a detached signature.
  // Reading it back takes the private key, which is why verifyGPG accepts a pass phrase.
  auto signedMsg = crypto_ex::pgpEncryptAndSign(key, message, passphrase);
  if (!signedMsg) {
    // Key text that is no OpenPGP key is reported as such.
    if (signedMsg.error().As<crypto_ex::PgpKeyUnreadable>() != nullptr) return Fail(signedMsg.error());
    return Fail(Wrapf(signedMsg.error(), "failed to GPG sign message :{}"));
  }
  return crypto_ex::ToBytes(*signedMsg);
}

Result<std::string> signClearTextGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                     int64_t itemId, ByteView message, const Passphrase& passphrase) {
  MORVELIN_TRY(key, latestKey(c, keyName, displayId, itemId, false));
  auto signedText = crypto_ex::pgpSignClearText(key, message, passphrase);
  if (!signedText) return Fail(Wrapf(signedText.error(), "failed to GPG sign message :{}"));
  return signedText;
}

Result<void> verifyGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId, int64_t itemId,
                       ByteView signedMessage, const Passphrase& passphrase) {
  MORVELIN_TRY(key, latestKey(c, keyName, displayId, itemId, false));
  // The decrypted text is dropped and only success or failure is passed on. The library's error
  // goes out without a prefix, unlike the errors of encryption and signing.
  MORVELIN_TRY_VOID(crypto_ex::pgpDecryptAndVerify(key, crypto_ex::AsString(signedMessage), passphrase));
  return {};
}

Result<void> verifyClearTextGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                int64_t itemId, ByteView clearSigned, const Passphrase&) {
  // Nothing is decrypted here: the signed text is readable and its check uses the public part of
  // the key, so a locked key needs no unlocking.
  MORVELIN_TRY(key, latestKey(c, keyName, displayId, itemId, false));
  return crypto_ex::pgpVerifyClearText(key, crypto_ex::AsString(clearSigned));
}

Result<bool> isLockedKeyGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                            int64_t itemId) {
  // The type is checked here, so a static secret or an AES key is an error and not an answer of
  // false.
  MORVELIN_TRY(key, latestKey(c, keyName, displayId, itemId, true));
  return crypto_ex::pgpIsLocked(key);
}

namespace {
// An empty pass phrase is no pass phrase.
Passphrase passphraseOf(const Bytes& p) {
  // An empty byte string must become nullopt, so that a locked key reports that no pass phrase was
  // given and not that a wrong one was.
  if (p.empty()) return std::nullopt;
  return crypto_ex::ToString(p);
}
}  // namespace

Result<types::EncryptOutput> ClientImpl::EncryptGPG(const types::EncryptInput& in) {
  const auto& k = in.KeySelectionInput;
  MORVELIN_TRY(out, encryptGPG(*this, k.KeyName, k.DisplayId, k.ItemId, in.Version, in.PlainText));
  return types::EncryptOutput{std::move(out)};
}

Result<types::DecryptOutput> ClientImpl::DecryptGPG(const types::DecryptGPGInput& in) {
  const auto& k = in.KeySelectionInput;
  MORVELIN_TRY(out, decryptGPG(*this, k.KeyName, k.DisplayId, k.ItemId, in.Version, in.Cipher,
                               passphraseOf(in.Passphrase)));
  return types::DecryptOutput{std::move(out)};
}

Result<types::EncryptOutput> ClientImpl::SignGPG(const types::SignGPGInput& in) {
  const auto& k = in.KeySelectionInput;
  MORVELIN_TRY(out, signGPG(*this, k.KeyName, k.DisplayId, k.ItemId, in.Message, passphraseOf(in.Passphrase)));
  return types::EncryptOutput{std::move(out)};
}

Result<types::EncryptOutput> ClientImpl::SignClearTextGPG(const types::SignGPGInput& in) {
  const auto& k = in.KeySelectionInput;
  MORVELIN_TRY(out, signClearTextGPG(*this, k.KeyName, k.DisplayId, k.ItemId, in.Message,
                                     passphraseOf(in.Passphrase)));
  // EncryptOutput carries bytes, so the clear-signed text is converted; the text itself is
  // unchanged.
  return types::EncryptOutput{crypto_ex::ToBytes(out)};
}

Result<types::VerifyGPGOutput> ClientImpl::VerifyGPG(const types::VerifyGPGInput& in) {
  const auto& k = in.KeySelectionInput;
  MORVELIN_TRY_VOID(
      verifyGPG(*this, k.KeyName, k.DisplayId, k.ItemId, in.Signature, passphraseOf(in.Passphrase)));
  return types::VerifyGPGOutput{};
}

Result<types::VerifyGPGOutput> ClientImpl::VerifyClearTextGPG(const types::VerifyGPGInput& in) {
  const auto& k = in.KeySelectionInput;
  MORVELIN_TRY_VOID(verifyClearTextGPG(*this, k.KeyName, k.DisplayId, k.ItemId, in.Signature,
                                       passphraseOf(in.Passphrase)));
  return types::VerifyGPGOutput{};
}

Result<bool> ClientImpl::IsLockedKeyGPG(const types::KeySelectionInput& in) {
  return isLockedKeyGPG(*this, in.KeyName, in.DisplayId, in.ItemId);
}

}  // namespace morvelin::sdk::internal
