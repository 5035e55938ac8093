// The access rules of each auth-method kind and the claims they bind.
#pragma once

#include "api_client/model.h"

#define MV_API_DEF_FILE "api_client/models_access_rules.def"
namespace morvelin::api_client {
#include "api_client/model_declare.inc"
}  // namespace morvelin::api_client
#include "api_client/model_extern.inc"
#undef MV_API_DEF_FILE
