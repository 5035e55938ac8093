/*
 * Words the error for JSON that is not an object and sets up the store's call pool, whose shutdown
 * logs the calls left running.
 */
#include "client/agent/store.h"

#include <string>
#include <vector>

#include "client/agent/agent_log.h"
#include "core/gofmt.h"

namespace morvelin::agent {

Error NotAnObject(const Any& v) {
  // Remains when none of the checks below match, as for a JSON null.
  const char* kind = "null";
  if (v.As<std::string>()) kind = "string";
  else if (v.As<double>()) kind = "number";
  else if (v.As<bool>()) kind = "bool";
  else if (v.As<AnyList>()) kind = "array";
  // Doubled braces are the format's escape, so the text ends in "interface {}".
  return Errorf("json: cannot unmarshal {} into Go value of type map[string]interface {{}}", kind);
}

StoreCalls::StoreCalls(Duration shutdownWait)
    : routines::TaskPool("agent store calls", kStoreCallThreads, kStoreCallsQueued,
                         [](const std::vector<std::string>& labels, Duration bound) {
                           std::string list;
                           for (const auto& l : labels) list += (list.empty() ? "" : ", ") + l;
                           LogWarn("Abandoned store calls still running at shutdown",
                                   {{"count", std::to_string(labels.size())}, {"after", bound.String()}, {"calls", list}});
                         }),
      shutdownWait_(shutdownWait) {}

// The result is dropped because calls still running are reported through the callback given to the
// pool.
StoreCalls::~StoreCalls() { (void)Shutdown(shutdownWait_); }

}  // namespace morvelin::agent
