// The factories of the target group nodes and of the AWS and GCP target commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/targets/target_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCommand)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateCommand)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateCommand)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateAws)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateAws)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAwsTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAwsTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateGcp)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateGcp)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createGcpTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateGcpTarget)
