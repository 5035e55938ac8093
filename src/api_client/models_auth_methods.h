// Auth methods, their access settings and role associations.
#pragma once

#include "api_client/model.h"
#include "api_client/models_shared.h"
#include "api_client/models_roles.h"
#include "api_client/models_access_rules.h"

#define MV_API_DEF_FILE "api_client/models_auth_methods.def"
namespace morvelin::api_client {
#include "api_client/model_declare.inc"
}  // namespace morvelin::api_client
#include "api_client/model_extern.inc"
#undef MV_API_DEF_FILE
