/*
 * Hands out one fixed set, built on the first call, whose std::less<> allows lookups by
 * string_view.
 */
#include "microservices/ridir/logs/fields.h"

namespace morvelin::ridir_logs {

const std::set<std::string, std::less<>>& LogFieldNames() {
  static const std::set<std::string, std::less<>> s = {"account_id",  "access_id", "action",
                                                       "remote_addr", "status",    "request_parameters"};
  return s;
}

}  // namespace morvelin::ridir_logs
