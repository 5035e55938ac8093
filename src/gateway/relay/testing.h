// Tests of the gateway: a temporary root for every gateway path, a settings
// manager over an in-memory configuration file, and a recording logger.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/relay/caller_data.h"
#include "core/testing/scratch_dir.h"
#include "gateway/relay/config_access.h"
#include "gateway/relay/paths.h"
#include "infra/config/manager.h"
#include "infra/log/testing.h"

namespace morvelin::gateway::testing {

class GatewayRoot {
 public:
  // `settings` is the configuration file's TOML text; with `withManager`
  // false no manager is installed (as in the command-line program).
  explicit GatewayRoot(std::string_view settings = "", bool withManager = true) {
    root_ = test_env::NewScratchFolder("mv-gw");
    std::filesystem::create_directories(root_ + "/tmp");
    std::filesystem::create_directories(root_ + "/var/morvelin/conf/api-proxy");
    SetGatewayRootForTesting(root_);
    ResetProxyJWTForTesting();
    if (withManager) {
      manager_ = infra_config::NewFileManager();
      manager_->AddConfigFile(*infra_config::ParseConfigFile(settings, GatewayPath(kConfigFile)));
      SetConfigManager(manager_);
    } else {
      SetConfigManager(nullptr);
    }
    logger_ = std::make_shared<log::testing::RecordingLogger>();
    previous_ = log::GetLogger();
    log::SetLogger(logger_);
  }
  ~GatewayRoot() {
    log::SetLogger(previous_);
    SetConfigManager(nullptr);
    SetGatewayRootForTesting("");
    ResetProxyJWTForTesting();
    std::filesystem::remove_all(root_);
  }
  GatewayRoot(const GatewayRoot&) = delete;
  GatewayRoot& operator=(const GatewayRoot&) = delete;

  const std::string& root() const { return root_; }
  // The path of a gateway file under this root.
  std::string Path(std::string_view absolute) const { return root_ + std::string(absolute); }
  std::string Write(std::string_view absolute, std::string_view data) const {
    std::string p = Path(absolute);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
    return p;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  infra_config::FileManager& manager() { return *manager_; }
  log::testing::RecordingLogger& logs() { return *logger_; }

 private:
  std::string root_;
  std::shared_ptr<infra_config::FileManager> manager_;
  std::shared_ptr<log::testing::RecordingLogger> logger_;
  std::shared_ptr<log::LoggerI> previous_;
};

}  // namespace morvelin::gateway::testing
