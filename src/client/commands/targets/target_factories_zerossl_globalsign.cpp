// The factories of the ZeroSSL and GlobalSign target commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/targets/ca_target_commands.h"
#include "client/commands/targets/service_target_commands.h"
#include "client/commands/targets/target_update_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateZeroSSL)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateZeroSSL)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createZeroSSLTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateZeroSSLTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateGlobalSign)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateGlobalSign)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createGlobalSignTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateGlobalSignTarget)
