#include "client/agent/store.h"

#include "core/gofmt.h"

namespace morvelin::agent {

Error NotAnObject(const Any& v) {
  const char* kind = "null";
  if (v.As<std::string>()) kind = "string";
  else if (v.As<double>()) kind = "number";
  else if (v.As<bool>()) kind = "bool";
  else if (v.As<AnyList>()) kind = "array";
  return Errorf("json: cannot unmarshal {} into Go value of type map[string]interface {{}}", kind);
}

}  // namespace morvelin::agent
