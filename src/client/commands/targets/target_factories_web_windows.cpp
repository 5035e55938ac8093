// The factories of the web and Windows target commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/targets/service_target_commands.h"
#include "client/commands/targets/target_commands.h"
#include "client/commands/targets/target_update_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateWeb)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateWeb)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createWebTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateWebTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateWindows)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateWindows)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createWindowsTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateWindowsTarget)
