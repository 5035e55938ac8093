// The factories of the Keycloak, Okta, Ping and Salesforce target commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/targets/service_target_commands.h"
#include "client/commands/targets/target_update_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateKeycloak)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateKeycloak)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateOkta)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateOkta)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreatePing)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdatePing)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createPingTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updatePingTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateSalesforce)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateSalesforce)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createSalesforceTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateSalesforceTarget)
