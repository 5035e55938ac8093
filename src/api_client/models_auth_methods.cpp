#include "api_client/models_auth_methods.h"

#define MV_API_DEF_FILE "api_client/models_auth_methods.def"
#define MV_API_GROUP_TABLES AppendAuthMethodTables
#include "api_client/model_instantiate.inc"
namespace morvelin::api_client {
#include "api_client/model_define.inc"
}  // namespace morvelin::api_client
