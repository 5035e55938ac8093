// The base record embedded in every command: help, output format and the
// common process flags.
#pragma once

#include <string>

#include "cli/argv.h"
#include "client/interfaces.h"
#include "core/reflect.h"

namespace morvelin::client {

struct Cmd : cliCallerProducter {
  cli::Helper helper;
  bool Json = false;
  std::string JQExpression;
  bool NoCredsCleanup = false;
  std::string CliCallerProduct;

  std::string GetCliCallerProduct() const override { return CliCallerProduct; }
  bool AutoHelp() const { return helper.AutoHelp(); }

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("Helper", helper);
    f("Json", Json, R"(cli:"json" dft:"false" usage:"Set output format to JSON" json:"json")");
    f("JQExpression", JQExpression,
      R"(cli:"jq-expression" usage:"JQ expression to filter result output" json:"-")");
    f("NoCredsCleanup", NoCredsCleanup,
      R"(cli:"no-creds-cleanup" dft:"false" usage:"Do not clean local temporary expired creds" json:"-")");
    f("CliCallerProduct", CliCallerProduct,
      R"(cli:"caller-product" hidden:"true" usage:"Product that invoked the CLI" json:"-")");
  }
};

// The block of commands that call a gateway's REST API.
struct GatewayURL {
  std::string GatewayUrl;
  void Reflect(reflect::DeferredFields auto& f) {
    f("GatewayUrl", GatewayUrl,
      R"x(cli:"u,gateway-url" usage:"Gateway URL (Configuration Management port)" dft:"http://localhost:8000" ignoreDft:"true")x");
  }
};

}  // namespace morvelin::client
