// Test helpers of the item, folder, sharing and event operations: a client
// with fixed account-service credentials in front of a scripted account
// service on 127.0.0.1, and a table case for the forwarded operations.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "fake/fake_server.h"
#include "infra/morvelin_api/duz/api.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal::testing {

inline constexpr const char* kDuzCreds = "duz-creds";
inline constexpr const char* kDuzCredsHeader = "vuvazevuvov-accesscreds";

// A result as the tests compare it: the JSON of the record, "" for none.
template <class T>
Result<std::string> AsJson(Result<T> r) {
  if (!r) return Fail(std::move(r).error());
  if constexpr (std::is_void_v<T>) {
    return std::string();
  } else {
    return json::Marshal(*r);
  }
}

// One forwarded operation: what the client is asked, what the account
// service must receive, and what the caller gets back.
struct ForwardCase {
  std::string name;
  std::string op;  // the account-service operation whose route answers
  std::function<Result<std::string>(Client&)> call;
  std::string method, path, query;
  std::optional<std::string> body = std::nullopt;  // nullopt: not compared
  std::string reply = "";                          // "": the operation's sample reply
  std::optional<std::string> want = std::nullopt;  // JSON of the result; nullopt: not compared
};

class AccountServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { duz_ = fake::FakeServer::Start(); }

  // A client whose account-service credentials are kDuzCreds; with
  // `withCreds` false it has no credentials manager, so every operation that
  // needs the caller's credentials fails before sending anything.
  std::shared_ptr<ClientImpl> NewTestClient(bool withCreds = true) {
    std::vector<Option> opts{WithAuthURL("http://127.0.0.1:9")};
    if (withCreds) {
      Credentials c;
      c.AuthAccessCredentials = "auth-creds";
      c.DUZAccessCredentials = kDuzCreds;
      c.KFMsAccessCredentials = "kfm-creds";
      c.Expiry = 4102444800;  // 2100
      opts.push_back(WithStaticCreds(c, "p-static"));
    }
    auto c = NewClient(NewConfig(duz_->BaseUrl(), opts));
    EXPECT_TRUE(c.has_value()) << c.error().Message();
    return c ? std::dynamic_pointer_cast<ClientImpl>(*c) : nullptr;
  }

  // Answers `op`'s route with its first accepted status and `body` (the
  // operation's sample reply when empty).
  void Serve(std::string_view op, const std::string& body = "") {
    const duz::OpInfo* info = duz::FindOperation(op);
    ASSERT_NE(info, nullptr) << op;
    const int status = info->accepted.front();
    std::string reply = body.empty() && status != 204 ? info->sampleReply() : body;
    duz_->Route(std::string(info->method), std::string(info->path), fake::Reply::Json(status, reply));
  }

  // Runs each case against a fresh recording and checks its one request.
  void RunForwardCases(const std::vector<ForwardCase>& cases) {
    auto client = NewTestClient();
    ASSERT_TRUE(client);
    for (const auto& k : cases) {
      duz_->ClearRequests();
      Serve(k.op, k.reply);
      auto got = k.call(*client);
      ASSERT_TRUE(got.has_value()) << k.name << ": " << got.error().Message();
      auto reqs = duz_->Requests();
      ASSERT_EQ(reqs.size(), 1u) << k.name;
      EXPECT_EQ(reqs[0].method, k.method) << k.name;
      EXPECT_EQ(reqs[0].path, k.path) << k.name;
      EXPECT_EQ(reqs[0].rawQuery, k.query) << k.name;
      EXPECT_EQ(reqs[0].Header(kDuzCredsHeader), kDuzCreds) << k.name;
      if (k.body) { EXPECT_EQ(reqs[0].body, *k.body) << k.name; }
      if (k.want) { EXPECT_EQ(*got, *k.want) << k.name; }
    }
  }

  // Each call fails with the credentials' error and sends nothing.
  void ExpectNoRequestWithoutCreds(const std::vector<ForwardCase>& cases) {
    auto client = NewTestClient(false);
    ASSERT_TRUE(client);
    for (const auto& k : cases) {
      duz_->ClearRequests();
      auto got = k.call(*client);
      ASSERT_FALSE(got.has_value()) << k.name;
      EXPECT_EQ(got.error().Message().rfind("failed to obtain access credentials to the DUZ service", 0), 0u)
          << k.name << ": " << got.error().Message();
      EXPECT_EQ(duz_->RequestCount(), 0u) << k.name;
    }
  }

  std::unique_ptr<fake::FakeServer> duz_;
};

}  // namespace morvelin::sdk::internal::testing
