// Records of the AI engine's tools that other gateway parts keep.
#pragma once

#include <string>

#include "core/any.h"
#include "core/reflect.h"

namespace morvelin::kvt {

// One sub-tool that the service behind a secret exposes.
struct ListSubToolsTool {
  std::string Name;
  std::string Description;
  // The sub-tool's input schema as its server gave it (any JSON value).
  Any InputSchema;
  void Reflect(reflect::Fields& f) {
    f("Name", Name, R"(json:"name")");
    f("Description", Description, R"(json:"description,omitempty")");
    f("InputSchema", InputSchema, R"(json:"input_schema,omitempty")");
  }
};

}  // namespace morvelin::kvt
