// The factories of the LDAP, certificate and GCP auth-method commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/auth_methods/auth_method_cert_gcp.h"
#include "client/commands/auth_methods/auth_method_key_pair.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateLdap)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateLdap)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAuthMethodLDAP)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAuthMethodLDAP)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateCert)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateCert)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAuthMethodCert)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAuthMethodCert)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateGcp)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateGcp)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAuthMethodGCP)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAuthMethodGCP)
