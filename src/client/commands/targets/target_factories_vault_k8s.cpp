// The factories of the HashiCorp Vault, Kubernetes and Docker Hub target commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/targets/service_target_commands.h"
#include "client/commands/targets/target_commands.h"
#include "client/commands/targets/target_update_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateHashiVault)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateHashiVault)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createHashiVaultTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateHashiVaultTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateK8s)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateK8s)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createNativeK8STarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateNativeK8STarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateDockerhub)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateDockerhub)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createDockerhubTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateDockerhubTarget)
