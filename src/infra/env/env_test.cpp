#include "infra/env/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace morvelin::env {
namespace {

TEST(EnvTags, TableAndTestAddress) {
  unsetenv("GW_DOCKER_HOST_IP_FOR_TEST");
  EXPECT_EQ(GetEnvFromTag("l")->first, "http://127.0.0.1:8772");
  setenv("GW_DOCKER_HOST_IP_FOR_TEST", "10.9.8.7", 1);
  EXPECT_EQ(*GetEnvFromTag("l"),
            std::make_pair(std::string("http://10.9.8.7:8772"), std::string("http://10.9.8.7:8770")));
  EXPECT_EQ(GetEnvFromTag("m")->first, "https://vault.morvelin.io");
  unsetenv("GW_DOCKER_HOST_IP_FOR_TEST");
  EXPECT_EQ(GetEnvFromTag("M").error().Message(), "environment character is not supported");
}

TEST(EnvTags, PublicAPITags) {
  for (const char* tag : {"m", "e", "s", "l"}) EXPECT_TRUE(IsPublicAPITag(tag)) << tag;
  for (const char* tag : {"", "x", "M", "ml"}) EXPECT_FALSE(IsPublicAPITag(tag)) << tag;
}

}  // namespace
}  // namespace morvelin::env
