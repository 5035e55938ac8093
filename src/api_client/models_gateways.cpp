#include "api_client/models_gateways.h"

#define MV_API_DEF_FILE "api_client/models_gateways.def"
#define MV_API_GROUP_TABLES AppendGatewayTables
#include "api_client/model_instantiate.inc"
namespace morvelin::api_client {
#include "api_client/model_define.inc"
}  // namespace morvelin::api_client
