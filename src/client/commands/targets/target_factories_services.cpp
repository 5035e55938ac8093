// The factories of the Cloudflare, Atlassian, RabbitMQ and F5 BIG-IP target commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/targets/service_target_commands.h"
#include "client/commands/targets/target_update_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateCloudflare)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateCloudflare)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateAtlassian)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateAtlassian)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateRabbitMq)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateRabbitMq)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createRabbitMQTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateRabbitMQTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateF5BigIp)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateF5BigIp)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createF5BigIpTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateF5BigIpTarget)
