#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "infra/testing/rabbitmq_server.h"
#include "targets/http_connectors.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

using morvelin::testing::RabbitMQ;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

TEST(RabbitMQConnector, TheRequiredFieldsInOrder) {
  struct Case {
    types::RabbitMQTargetDetails d;
    std::string err;
  } cases[] = {
      {{}, "Missing required parameters - server uri"},
      {{.RabbitmqServerURI = "http://mq"}, "Missing required parameters - server user"},
      {{.RabbitmqServerUser = "u", .RabbitmqServerURI = "http://mq"}, "Missing required parameters - password"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(rabbitMQClientVliation(&c.d)), c.err);
  EXPECT_EQ(errorOf(rabbitMQClientVliation(nullptr)), "Empty DB target");
}

TEST(RabbitMQConnector, TheOverviewAgainstTheBroker) {
  RabbitMQ& mq = RabbitMQ::Get();
  if (!mq.error.empty()) MORVELIN_SKIP_UNLESS_CI(mq.error);
  Details d;
  d.RabbitMQTargetDetails = types::RabbitMQTargetDetails{
      .RabbitmqServerUser = RabbitMQ::kUser, .RabbitmqServerPassword = RabbitMQ::kPassword,
      .RabbitmqServerURI = mq.managementUrl() + "/"};
  // The broker may still be starting its management API.
  std::string err = "not tried";
  for (int i = 0; i < 100 && !err.empty(); ++i) {
    err = errorOf(validateTargetByType("rabbitmq", &d, false));
    if (!err.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(err, "");
  d.RabbitMQTargetDetails->RabbitmqServerPassword = "wrong-password";
  err = errorOf(validateTargetByType("rabbitmq", &d, false));
  EXPECT_TRUE(err.starts_with("Error 401 (not_authorized)")) << err;
  EXPECT_EQ(err.find("wrong-password"), std::string::npos);
}

}  // namespace
}  // namespace morvelin::targets
