// Item versions, the remote-access usage status and the vaultless tokenizer settings.
#pragma once

#include "api_client/model.h"

#define MV_API_DEF_FILE "api_client/models_versions.def"
namespace morvelin::api_client {
#include "api_client/model_declare.inc"
}  // namespace morvelin::api_client
#include "api_client/model_extern.inc"
#undef MV_API_DEF_FILE
