// The kind-specific details of an item.
#pragma once

#include "api_client/model.h"
#include "api_client/models_shared.h"
#include "api_client/models_roles.h"

#define MV_API_DEF_FILE "api_client/models_item_details.def"
namespace morvelin::api_client {
#include "api_client/model_declare.inc"
}  // namespace morvelin::api_client
#include "api_client/model_extern.inc"
#undef MV_API_DEF_FILE
