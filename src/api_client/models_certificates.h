// Certificates, their issuers and PKI settings.
#pragma once

#include "api_client/model.h"
#include "api_client/models_shared.h"

#define MV_API_DEF_FILE "api_client/models_certificates.def"
namespace morvelin::api_client {
#include "api_client/model_declare.inc"
}  // namespace morvelin::api_client
#include "api_client/model_extern.inc"
#undef MV_API_DEF_FILE
