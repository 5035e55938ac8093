// The factories of the Azure, Splunk, EKS and Alibaba Cloud target commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/targets/target_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateAzure)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateAzure)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createAzureTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateAzureTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateSplunk)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateEks)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateEks)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createEKSTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateEKSTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateAliCloud)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateAliCloud)
