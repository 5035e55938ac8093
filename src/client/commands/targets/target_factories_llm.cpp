// The factories of the language-model target commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/targets/service_target_commands.h"
#include "client/commands/targets/target_update_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateOpenAI)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateOpenAI)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateGemini)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateGemini)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateAnthropic)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateAnthropic)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateClaude)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateClaude)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateGrok)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateGrok)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateBedrock)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateBedrock)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateCustomLLM)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateCustomLLM)
