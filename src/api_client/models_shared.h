// Targets, the item and secret-value updates, the connector listing, the remote-access settings, the static-secret and tokenizer details, Windows services, SSH issuer settings, usage summaries and universal-identity rules.
#pragma once

#include "api_client/model.h"
#include "api_client/models_versions.h"

#define MV_API_DEF_FILE "api_client/models_shared.def"
namespace morvelin::api_client {
#include "api_client/model_declare.inc"
}  // namespace morvelin::api_client
#include "api_client/model_extern.inc"
#undef MV_API_DEF_FILE
