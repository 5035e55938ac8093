#include "api_client/models_classic_keys.h"

#define MV_API_DEF_FILE "api_client/models_classic_keys.def"
#define MV_API_GROUP_TABLES AppendClassicKeyTables
#include "api_client/model_instantiate.inc"
namespace morvelin::api_client {
#include "api_client/model_define.inc"
}  // namespace morvelin::api_client
