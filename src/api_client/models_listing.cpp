#include "api_client/models_listing.h"

#define MV_API_DEF_FILE "api_client/models_listing.def"
#define MV_API_GROUP_TABLES AppendListingTables
#include "api_client/model_instantiate.inc"
namespace morvelin::api_client {
#include "api_client/model_define.inc"
}  // namespace morvelin::api_client
