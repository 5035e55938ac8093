#include "infra/types/remote_access.h"

namespace morvelin::types {

Result<HostProviderType> ConvertHostProviderStringToType(std::string_view s) {
  if (s.empty() || s == "explicit") return HostProviderType("explicit");
  if (s == "target") return HostProviderType("target");
  return Fail("invalid host provider type: {}", s);
}

ItemTvxStatus ItemTvxStatus::GetDisplay(bool recent, const Time& now) const {
  ItemTvxStatus out;
  if (recent && LastUsedTime.After(now.Add(Duration(-3600 * kSecond.ns)))) {
    out.IsInUse = IsInUse;
    out.CountByHostInfo = CountByHostInfo;
    out.HostsInUse = HostsInUse;
  }
  return out;
}

ItemTvxStatus ItemTvxStatus::GetDisplay(bool recent) const { return GetDisplay(recent, Time::Now()); }

bool Trellant::IsEmpty() const {
  // The reflection knows every field; a record is empty when each is zero.
  return reflect::detail::RecordIsZero(reflect::TypeOf<Trellant>(), this);
}

}  // namespace morvelin::types

MORVELIN_TYPES_REMOTE_ACCESS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
