// The factories of the gateway verb groups (gateway_tree.h) and of the
// gateway administration commands (gateway_admin.h), apart from the
// administration commands' own unit, which is large already.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/gateway/gateway_admin.h"
#include "client/commands/gateway/gateway_tree.h"

// Defines, one macro line per type, the factories that leaf<T>() in gateway_tree.h obtains through
// commandFactory<T>(). The registration code names these types only as template arguments, so a
// command added to it also needs a factory line, either here or in the command's own unit, as
// gatewayUpdateItem has. The lines stand outside any namespace, which is why each type is written
// with its full name. Their order has no bearing on registration, which follows the table and the
// calls in gateway_tree.cpp.
MORVELIN_COMMAND_FACTORY(morvelin::commands::GatewayUpdateTlsCert)
MORVELIN_COMMAND_FACTORY(morvelin::commands::deleteGwCluster)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayDeleteCertificateStore)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayGetCertificateStore)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayGetConfig)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayGetLdapAuthConfig)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayListRotatedSecrets)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateCertificateStore)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateLdapAuthConfig)
MORVELIN_COMMAND_FACTORY(morvelin::commands::listGateways)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayCommand)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayCreateCommand)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayDeleteCommand)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayGetCommand)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayListCommand)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayStatusCommand)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewaySyncCommand)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateCommand)
