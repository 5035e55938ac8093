#include "api_client/models_item_records.h"

#define MV_API_DEF_FILE "api_client/models_item_records.def"
#define MV_API_GROUP_TABLES AppendItemRecordTables
#include "api_client/model_instantiate.inc"
namespace morvelin::api_client {
#include "api_client/model_define.inc"
}  // namespace morvelin::api_client
