// The factories of the GKE and database target commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/targets/db_target_commands.h"
#include "client/commands/targets/target_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateGke)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateGke)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createGKETarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateGKETarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateDB)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateDB)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createDBTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateDBTarget)
