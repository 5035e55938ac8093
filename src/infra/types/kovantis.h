// Kovantis rule records in the form that items carry them. The Kovantis
// session records join this file.
#pragma once

#include <string>

#include "infra/types/text_types.h"

namespace morvelin::types {

struct AgenticRule {
  std::string Name;
  std::string Rule;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Rule, R"(json:"rule,omitempty")");
  }
};

}  // namespace morvelin::types
