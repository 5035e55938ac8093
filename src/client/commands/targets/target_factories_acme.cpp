// The factories of the ACME certificate-authority, Sectigo and custom DNS target commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/targets/ca_target_commands.h"
#include "client/commands/targets/target_update_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateLetsEncrypt)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateLetsEncrypt)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateGoogleTrust)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateGoogleTrust)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateDigiCert)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateDigiCert)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateSectigo)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateSectigo)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateCustomDns)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateCustomDns)
