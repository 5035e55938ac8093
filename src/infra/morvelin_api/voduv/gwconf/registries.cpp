#include "infra/morvelin_api/voduv/gwconf/registries.h"

#include <algorithm>

#include "core/json.h"

namespace morvelin::voduv {

namespace {

template <class T>
T* FindById(std::vector<T>& list, int64_t id) {
  auto it = std::ranges::find(list, id, &T::Id);
  return it == list.end() ? nullptr : &*it;
}

// Moves the last element into the removed one's place.
template <class T>
bool SwapRemove(std::vector<T>& list, int64_t id) {
  auto it = std::ranges::find(list, id, &T::Id);
  if (it == list.end()) return false;
  *it = std::move(list.back());
  list.pop_back();
  return true;
}

template <class T>
std::map<int64_t, T*> ById(std::vector<T>& list) {
  std::map<int64_t, T*> out;
  for (auto& x : list) out[x.Id] = &x;
  return out;
}

template <class T>
std::vector<int64_t> Ids(const std::vector<T>& list) {
  std::vector<int64_t> out;
  for (const auto& x : list) out.push_back(x.Id);
  return out;
}

bool SetIfChanged(std::string& field, const std::string& given) {
  if (given.empty() || given == field) return false;
  field = given;
  return true;
}

}  // namespace

std::vector<std::string> CFConfigPart::GetCFIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, info] : CFragments) ids.push_back(id);
  return ids;
}

std::vector<types::CfInfo> CFConfigPart::GetCFObjs() const {
  std::vector<types::CfInfo> out;
  for (const auto& [id, text] : CFragments) {
    types::CfInfo info;
    if (json::Unmarshal(text, info)) out.push_back(std::move(info));
  }
  return out;
}

void RotatorsConfigPart::AddRotators(int64_t id, std::string type, std::string name, std::string lastError,
                                     int32_t interval) {
  Rotators.push_back(Rotator{id, std::move(type), std::move(name), std::move(lastError), interval});
}

bool RotatorsConfigPart::RemoveRotators(int64_t id) { return SwapRemove(Rotators, id); }

bool RotatorsConfigPart::UpdateRotators(int64_t id, const std::string& name, const std::string& type,
                                        int32_t interval) {
  Rotator* r = GetRotators(id);
  if (r == nullptr) return false;
  bool changed = SetIfChanged(r->Type, type);
  changed = SetIfChanged(r->Name, name) || changed;
  if (r->RotationInterval != interval) {
    r->RotationInterval = interval;
    changed = true;
  }
  return changed;
}

Rotator* RotatorsConfigPart::GetRotators(int64_t id) { return FindById(Rotators, id); }
std::map<int64_t, Rotator*> RotatorsConfigPart::GetRotatorsMap() { return ById(Rotators); }
std::vector<int64_t> RotatorsConfigPart::GetRotatorsIDList() const { return Ids(Rotators); }

void ProducersConfigPart::AddProducer(int64_t id, std::string name, std::string type, bool active, bool init,
                                      std::optional<std::string> failureMessage) {
  Producers.push_back(
      Producer{id, std::move(name), std::move(type), active, init, std::move(failureMessage)});
}

bool ProducersConfigPart::RemoveProducer(int64_t id) { return SwapRemove(Producers, id); }

bool ProducersConfigPart::RemoveProducers(const std::vector<int64_t>& ids) {
  bool any = false;
  for (int64_t id : ids) any = SwapRemove(Producers, id) || any;
  return any;
}

bool ProducersConfigPart::UpdateProducer(int64_t id, bool active, const std::string& name,
                                         const std::string& type) {
  Producer* p = GetProducer(id);
  if (p == nullptr) return false;
  bool changed = false;
  if (p->Active != active) {
    p->Active = active;
    changed = true;
  }
  changed = SetIfChanged(p->Name, name) || changed;
  changed = SetIfChanged(p->Type, type) || changed;
  return changed;
}

Producer* ProducersConfigPart::GetProducer(int64_t id) { return FindById(Producers, id); }
std::map<int64_t, Producer*> ProducersConfigPart::GetProducersMap() { return ById(Producers); }
std::vector<int64_t> ProducersConfigPart::GetProducersIDList() const { return Ids(Producers); }

bool CaCertificatesConfigPart::IsCertificateExist(const std::string& name) const {
  return std::ranges::find(Certificate_store, name, &CertificateStore::Name) != Certificate_store.end();
}

void CaCertificatesConfigPart::AddCertificate(std::string name, std::string commonName, Time expirationDate,
                                              std::string pem,
                                              std::vector<types::CertificateExpirationEvent> events) {
  Certificate_store.push_back(CertificateStore{std::move(name), std::move(commonName), expirationDate,
                                               std::move(pem), std::move(events)});
}

bool CaCertificatesConfigPart::RemoveCertificate(const std::string& name) {
  auto it = std::ranges::find(Certificate_store, name, &CertificateStore::Name);
  if (it == Certificate_store.end()) return false;
  Certificate_store.erase(it);
  return true;
}

}  // namespace morvelin::voduv

MORVELIN_VODUV_GWCONF_REGISTRIES_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
