// Reading and writing the gateway's settings (its configuration file, through
// the settings-file manager the gateway's start-up installs). No getter
// returns an error: failures are logged and give "", which callers read as
// "not configured". In the command-line program no manager is installed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/any.h"
#include "infra/config/manager.h"

namespace morvelin::gateway {

// Installs (or, with null, removes) the manager; done once at start-up.
void SetConfigManager(std::shared_ptr<infra_config::Manager> manager);
std::shared_ptr<infra_config::Manager> ConfigManager();

// The key's value with percent-escapes decoded.
std::string get(std::string_view key);
// The key's value as stored.
std::string getRaw(std::string_view key);
// getRaw for access keys (its own log line).
std::string rowKey(std::string_view key);
void setConfig(std::string_view key, Any value);

// Text decoded as standard Base64 when it is that, else the text as it is.
std::string optionalBase64(const std::string& text);

}  // namespace morvelin::gateway
