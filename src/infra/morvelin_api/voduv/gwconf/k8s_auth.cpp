#include "infra/morvelin_api/voduv/gwconf/k8s_auth.h"

#include <algorithm>

namespace morvelin::voduv {

Result<void> K8SAuth::Encrypt(const EncDecFunc& f) {
  // The signing key goes through f once whenever it is set: passing it once
  // per credential would encrypt it twice when both a reviewer token and a
  // Rancher key are set, and leave it in the clear for certificate-only
  // configurations.
  for (std::string* field :
       {&K8STokenReviewerJWT, &RancherApiKey, &AuthMethodSigningKey, &K8sClientCertData, &K8sClientKeyData}) {
    MORVELIN_TRY_VOID(ProcessIfSet(f, *field));
  }
  return {};
}

void K8SAuth::AdjustReply() {
  if (!DisableISSValidation) DisableISSValidation = false;
  if (!UseLocalCAJwt) UseLocalCAJwt = false;
}

Result<void> K8SAuthsConfigPart::Encrypt(const EncDecFunc& f) {
  for (auto& a : K8SAuths) MORVELIN_TRY_VOID(a.Encrypt(f));
  return {};
}

std::vector<std::string> K8SAuthsConfigPart::GetIDs() const {
  std::vector<std::string> ids;
  for (const auto& a : K8SAuths) ids.push_back(a.Id);
  return ids;
}

Result<void> K8SAuthsConfigPart::GenerateIdIfNeeded(const RandomText& random) {
  for (auto& a : K8SAuths) {
    if (!a.Id.empty()) continue;
    MORVELIN_TRY(id, random(32));
    a.Id = std::move(id);
  }
  return {};
}

std::vector<std::string> K8SAuthsConfigPart::UpdateK8SAuths(const std::vector<K8SAuth>& given) {
  std::vector<std::string> updated;
  for (const auto& g : given) {
    if (K8SAuth* stored = GetK8SAuths(g.Id)) {
      *stored = g;
      updated.push_back(g.Id);
    }
  }
  return updated;
}

K8SAuth* K8SAuthsConfigPart::GetK8SAuths(const std::string& id) {
  auto it = std::ranges::find(K8SAuths, id, &K8SAuth::Id);
  return it == K8SAuths.end() ? nullptr : &*it;
}

std::vector<std::string> K8SAuthsConfigPart::DeleteK8SAuths(const std::vector<std::string>& ids,
                                                            const std::vector<std::string>& names) {
  std::vector<K8SAuth> kept;
  std::vector<std::string> deleted;
  for (auto& a : K8SAuths) {
    bool drop = std::ranges::find(ids, a.Id) != ids.end() || std::ranges::find(names, a.Name) != names.end();
    if (drop) {
      deleted.push_back(a.Id);
    } else {
      kept.push_back(std::move(a));
    }
  }
  K8SAuths = std::move(kept);
  return deleted;
}

}  // namespace morvelin::voduv

MORVELIN_VODUV_GWCONF_K8S_AUTH_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
