// The factories of the auth-method group nodes and of the API-key, AWS IAM and Alibaba Cloud auth-method commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/auth_methods/auth_method_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCommand)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateCommand)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateCommand)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateApiKey)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateApiKey)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAuthMethod)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAuthMethod)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateAwsIam)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateAwsIam)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAuthMethodAwsIam)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAuthMethodAwsIam)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateAliCloud)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateAliCloud)
