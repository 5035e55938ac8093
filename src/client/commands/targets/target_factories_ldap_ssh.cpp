// The factories of the LDAP and SSH target commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/targets/service_target_commands.h"
#include "client/commands/targets/target_commands.h"
#include "client/commands/targets/target_update_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateLdap)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateLdap)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createLdapTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateLdapTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateSsh)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateSsh)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createSSHTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateSSHTarget)
