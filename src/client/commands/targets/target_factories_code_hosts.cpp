// The factories of the Artifactory, GitHub and GitLab target commands.
#include "client/commands/common/command_factory_def.h"
#include "client/commands/targets/service_target_commands.h"

MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateArtifactory)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateArtifactory)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createArtifactoryTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateArtifactoryTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateGithub)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateGithub)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createGithubTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateGithubTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateGitlab)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateGitlab)
MORVELIN_COMMAND_FACTORY(morvelin::commands::createGitlabTarget)
MORVELIN_COMMAND_FACTORY(morvelin::commands::updateGitlabTarget)
