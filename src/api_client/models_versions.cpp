#include "api_client/models_versions.h"

#define MV_API_DEF_FILE "api_client/models_versions.def"
#define MV_API_GROUP_TABLES AppendVersionTables
#include "api_client/model_instantiate.inc"
namespace morvelin::api_client {
#include "api_client/model_define.inc"
}  // namespace morvelin::api_client
