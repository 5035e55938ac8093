#include "infra/types/rotated_secrets.h"

#include "infra/types/text_ops.h"

namespace morvelin::types {

bool RotationStatus::ShouldModifyLastRotation() const {
  return *this == "RotationSucceeded" || *this == "RotationPartialSucceeded";
}

std::pair<GraceRotationTiming, Result<void>> GraceRotationTiming::Normalize() const {
  std::string lower = textops::ToLower(*this);
  if (lower.empty() || lower == "after") return {GraceRotationTiming("after"), {}};
  if (lower == "before") return {GraceRotationTiming("before"), {}};
  return {*this, Fail("invalid grace rotation timing: {}", str())};
}

std::string RotatedSecretDetailsInfo::GetWindowsServicesNames() const {
  std::string out;
  for (const WindowsService& s : ServicesDetails) {
    if (!out.empty()) out += ", ";
    out += s.Name;
  }
  return out;
}

bool SetRotatedSecretDetailsInfo::IsValidRotatedSecretWithServices() const {
  if (WindowsServices.empty() && IISApps.empty()) return true;
  return RotatorType == "user-pass-rotator" && (RotatorTargetType == "ssh" || RotatorTargetType == "windows");
}

}  // namespace morvelin::types

MORVELIN_TYPES_ROTATED_SECRETS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
