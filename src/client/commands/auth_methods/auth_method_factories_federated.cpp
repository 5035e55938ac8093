// The factories of the OIDC, SAML and OAuth2 auth-method commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/auth_methods/auth_method_federated.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateOIDC)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateOIDC)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAuthMethodOIDC)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAuthMethodOIDC)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateSAML)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateSAML)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAuthMethodSAML)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAuthMethodSAML)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateOauth2)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateOauth2)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAuthMethodOAuth2)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAuthMethodOAuth2)
