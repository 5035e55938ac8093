#include "microservices/common/dberr/dberr.h"

namespace morvelin::dberr {

Error NewModelsError(uint32_t code, std::string description) {
  std::string text = description;
  return Error::WithPayload(std::move(text), ModelsError{code, std::move(description)});
}

namespace {
bool isModelErr(const Error& err, uint32_t code) {
  const auto* m = err.Payload<ModelsError>();
  return m != nullptr && m->ErrorCode == code;
}
}  // namespace

bool IsRoleIdNotFoundError(const Error& err) { return isModelErr(err, kRoleIdNotFound); }
bool IsAuthMethodIdNotFoundError(const Error& err) { return isModelErr(err, kAuthMethodIdNotFound); }
bool IsTargetIdNotFoundError(const Error& err) { return isModelErr(err, kTargetIdNotFound); }

bool IsNotFoundError(const Error& err) {
  return isModelErr(err, kNotFound) || IsRoleIdNotFoundError(err) || IsAuthMethodIdNotFoundError(err) ||
         IsTargetIdNotFoundError(err);
}

}  // namespace morvelin::dberr
