// The log service's field names.
#pragma once

#include <set>
#include <string>

namespace morvelin::ridir_logs {

const std::set<std::string, std::less<>>& LogFieldNames();

}  // namespace morvelin::ridir_logs
