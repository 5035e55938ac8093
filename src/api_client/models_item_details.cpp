#include "api_client/models_item_details.h"

#define MV_API_DEF_FILE "api_client/models_item_details.def"
#define MV_API_GROUP_TABLES AppendItemDetailTables
#include "api_client/model_instantiate.inc"
namespace morvelin::api_client {
#include "api_client/model_define.inc"
}  // namespace morvelin::api_client
