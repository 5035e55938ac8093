// The factories of the Azure AD, OCI and e-mail auth-method commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/auth_methods/auth_method_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateAzureAD)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateAzureAD)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAuthMethodAzureAD)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAuthMethodAzureAD)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateOCI)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateOCI)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAuthMethodOCI)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAuthMethodOCI)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateEmail)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateEmail)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAuthMethodEmail)
