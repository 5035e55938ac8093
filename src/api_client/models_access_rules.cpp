#include "api_client/models_access_rules.h"

#define MV_API_DEF_FILE "api_client/models_access_rules.def"
#define MV_API_GROUP_TABLES AppendAccessRuleTables
#include "api_client/model_instantiate.inc"
namespace morvelin::api_client {
#include "api_client/model_define.inc"
}  // namespace morvelin::api_client
