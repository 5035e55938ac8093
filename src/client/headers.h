// The run configuration shared by every node of one root command, and the
// custom headers each command sends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sdk/client.h"

namespace morvelin::client {

class Runner;

struct CliConfig {
  sdk::Header customHeaders;
  std::string clusterId;
  std::string gatewayUrl;
  bool forceCli = false;
  std::string originalClientIP;
};

using CliConfigFunc = std::function<void(CliConfig&)>;

// The headers MORVELIN_CUSTOM_HEADERS gives (a JSON object of header names
// to value lists), under their canonical names; none where it is absent or
// does not parse.
sdk::Header HeadersOfEnvironment();
// Refuses, naming it, a header of MORVELIN_CUSTOM_HEADERS that frames a
// request (http_ex::CheckCallerHeaders): checked as a run starts, before
// its first request.
Result<void> CheckHeadersOfEnvironment();

// The configuration functions applied in order, then MORVELIN_CUSTOM_HEADERS
// (a JSON object of header names to value lists) and
// MORVELIN_CLI_CALLER_PRODUCT.
CliConfig getCLIConfig(const std::vector<CliConfigFunc>& fns = {});

// A copy of the run configuration's headers with the command's own caller
// product (--caller-product) in place of the process-wide one.
sdk::Header customHeadersForCommand(const sdk::Header& headers, Runner& command);

}  // namespace morvelin::client
