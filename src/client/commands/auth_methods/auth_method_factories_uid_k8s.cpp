// The factories of the universal-identity and Kubernetes auth-method commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/auth_methods/auth_method_commands.h"
#include "client/commands/auth_methods/auth_method_key_pair.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateUniversalIdentity)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateUniversalIdentity)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAuthMethodUniversalIdentity)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAuthMethodUniversalIdentity)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateK8s)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateK8s)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAuthMethodK8S)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAuthMethodK8S)
