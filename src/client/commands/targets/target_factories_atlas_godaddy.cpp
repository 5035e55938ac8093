// The factories of the GlobalSign Atlas and GoDaddy target commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/targets/ca_target_commands.h"
#include "client/commands/targets/service_target_commands.h"
#include "client/commands/targets/target_update_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateGlobalSignAtlas)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateGlobalSignAtlas)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createGlobalSignAtlasTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateGlobalSignAtlasTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateGodaddy)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateGodaddy)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createGodaddyTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateGodaddyTarget)
