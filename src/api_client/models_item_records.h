// Stored items, their general information and listings.
#pragma once

#include "api_client/model.h"
#include "api_client/models_versions.h"
#include "api_client/models_shared.h"
#include "api_client/models_roles.h"
#include "api_client/models_gateways.h"
#include "api_client/models_certificates.h"
#include "api_client/models_classic_keys.h"
#include "api_client/models_item_details.h"

#define MV_API_DEF_FILE "api_client/models_item_records.def"
namespace morvelin::api_client {
#include "api_client/model_declare.inc"
}  // namespace morvelin::api_client
#include "api_client/model_extern.inc"
#undef MV_API_DEF_FILE
