/*
 * Encrypts the KMIP server key and the private keys of its CAs before the part is stored, and
 * restores them after loading. Both directions take the server key first and then the CAs in list
 * order, passing each value through the caller's function. Decryption also accepts the older form,
 * where the whole server record is one encrypted JSON text, and rebuilds the server from it.
 */
#include "infra/morvelin_api/voduv/gwconf/kmip.h"

#include "core/json.h"

namespace morvelin::voduv {

namespace {

// f of a copy of the bytes; the caller decides where the result goes.
Result<Bytes> Pass(const EncDecFunc& f, const Bytes& in) {
  Bytes copy = in;
  // Process rewrites the bytes in place, so a failure here spoils just the copy and the caller's
  // value stays as it was.
  MORVELIN_TRY_VOID(Process(f, {Ref(copy)}));
  return copy;
}

}  // namespace

Result<void> KMIPConfigPart::Encrypt(const EncDecFunc& f) {
  if (!Server) return {};
  KeyEnc = Server->Key;
  MORVELIN_TRY_VOID(Process(f, {Ref(KeyEnc)}));
  for (auto& ca : Server->CAs) {
    if (!ca || ca->Key.empty()) continue;
    auto enc = Pass(f, ca->Key);
    if (!enc) return Fail(Wrapf(enc.error(), "kmip configuration encryption failed: {}"));
    ca->KeyEnc = std::move(*enc);
  }
  return {};
}

Result<void> KMIPConfigPart::Decrypt(const EncDecFunc& f) {
  // KeyEnc wins: when both forms are present, ServerEnc is neither decrypted nor cleared.
  if (!KeyEnc.empty()) {
    auto r = Process(f, {Ref(KeyEnc)});
    if (!r) return Fail(Wrapf(r.error(), "kmip configuration decryption failed: {}"));
    if (Server) Server->Key = KeyEnc;
  } else if (!ServerEnc.empty()) {
    auto r = Process(f, {Ref(ServerEnc)});
    if (!r) return Fail(Wrapf(r.error(), "kmip configuration decryption failed: {}"));
    types::KMIPServerBC old;
    std::string_view text(reinterpret_cast<const char*>(ServerEnc.data()), ServerEnc.size());
    auto decoded = json::Unmarshal(text, old);
    if (!decoded) return Fail(Wrapf(decoded.error(), "can't unmarshal server keys: {}"));
    auto server = std::make_shared<types::KMIPServer>();
    server->Hostname = old.Hostname;
    server->Active = old.Active;
    server->Root = old.Root;
    server->Key = old.Key;
    server->Certificate = old.Certificate;
    server->CA = old.CA;
    server->ExpirationEvents = old.ExpirationEvents;
    Server = std::move(server);
    // Server now holds the record, and an empty ServerEnc keeps a later Decrypt from parsing it
    // again.
    ServerEnc.clear();
  }
  if (!Server) return {};
  for (auto& ca : Server->CAs) {
    if (!ca || ca->KeyEnc.empty()) continue;
    auto key = Pass(f, ca->KeyEnc);
    if (!key) return Fail(Wrapf(key.error(), "kmip configuration decryption failed: {}"));
    ca->Key = std::move(*key);
    ca->KeyEnc.clear();
  }
  return {};
}

}  // namespace morvelin::voduv

MORVELIN_VODUV_GWCONF_KMIP_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
