// The files a command writes only once its request is answered (a KMIP
// client's new key and certificate, a rotated token, the KMIP CA's files)
// are looked at before that request: a name that cannot be a file name
// with the suffix the command adds to it (past the 255 bytes of a file
// name), and anything but a regular file where a file is to go (a FIFO, a
// folder, a device), refuse the run naming it, exit 1, with no request
// sent and nothing waited on.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

class FilesCheckedFirst : public GatewayConfig {
 protected:
  void SetUp() override {
    GatewayConfig::SetUp();
    root_ = platform_->Uid().NewRoot(60, "2099-01-01 00:00:00 UTC");
    folder_ = home_.path() + "/out";
    std::filesystem::create_directories(folder_);
  }
  // Every request the fakes were sent: the gateway's and the rotations of
  // the platform's authentication service.
  size_t AllSent() {
    size_t rotations = 0;
    for (const auto& r : platform_->Auth().Server().Requests()) rotations += r.path == "/universal-identity-rotate";
    return gw_->Requests().size() + rotations;
  }
  std::string Fifo(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    return path;
  }
  fake::FakeUidTokens::Root root_;
  std::string folder_;
};

TEST_F(FilesCheckedFirst, ANameTooLongForAFileAndWhatIsNoFileAreRefusedBeforeAnyRequest) {
  // A client whose name is too long to name its files, made without files.
  const std::string longName(300, 'n');
  ASSERT_EQ(Gw({"kmip-create-client", "-n", longName}).exitCode, 0);
  const std::string longId = "kc-00000000000000000000000000000001";
  ASSERT_EQ(Gw({"kmip-create-client", "-n", "app"}).exitCode, 0);

  Fifo("c1.key");
  std::filesystem::create_directories(folder_ + "/c2.cert");
  std::filesystem::create_symlink("/dev/null", folder_ + "/c3.key");
  Fifo("app.cert");
  Fifo("ca.cert");
  Fifo("ca-bundle.cert");
  const std::string tokenFifo = Fifo("new.token");
  const size_t before = AllSent();

  // 255 bytes make a file name: a client name of 251 bytes with ".cert"
  // takes 256.
  const std::string tooLong = " cannot name a file: it is 251 bytes long, and with the 5 bytes added to it its file "
                              "name passes the 255 bytes of a file name";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"kmip-create-client", "-n", longName, "-p", folder_},
       "the client name cannot name a file: it is 300 bytes long, and with the 5 bytes added to it its file name passes "
       "the 255 bytes of a file name"},
      {{"kmip-create-client", "-n", std::string(251, 'm'), "-p", folder_}, "the client name" + tooLong},
      {{"kmip-create-client", "-n", "c1", "-p", folder_}, "the client key file " + folder_ + "/c1.key is a FIFO"},
      {{"kmip-create-client", "-n", "c2", "-p", folder_},
       "the client certificate file " + folder_ + "/c2.cert is a folder"},
      {{"kmip-create-client", "-n", "c3", "-p", folder_}, "the client key file " + folder_ + "/c3.key is a device"},
      {{"kmip-renew-client-certificate", "-n", "app", "-p", folder_},
       "the client certificate file " + folder_ + "/app.cert is a FIFO"},
      {{"kmip-server-setup", "-n", "kmip.test", "-r", "keys", "-p", folder_},
       "the ca certificate file " + folder_ + "/ca.cert is a FIFO"},
      {{"kmip-rotate-ca", "-p", folder_}, "the ca certificate file " + folder_ + "/ca.cert is a FIFO"},
      {{"kmip-get-ca-bundle", "-p", folder_}, "the ca bundle file " + folder_ + "/ca-bundle.cert is a FIFO"},
      {{"uid-rotate-token", "--uid-token", root_.token, "-o", tokenFifo}, "the output file " + tokenFifo + " is a FIFO"},
      {{"uid-rotate-token", "--uid-token", root_.token, "-o", folder_ + "/" + std::string(256, 't')},
       "the output file " + folder_ + "/" + std::string(256, 't') + " cannot be used: file name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2].substr(0, 20));
    const bool gateway = c.args[0].starts_with("kmip-");
    auto r = gateway ? Gw(c.args) : Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(AllSent(), before);
  }

  // Given only its id, the client's name is known once it is read: the
  // renewal is then refused before its request.
  auto byId = Gw({"kmip-renew-client-certificate", "-i", longId, "-p", folder_});
  EXPECT_EQ(byId.exitCode, 1);
  EXPECT_EQ(byId.out, "");
  EXPECT_NE(byId.err.find("the client name cannot name a file: it is 300 bytes long"), std::string::npos) << byId.err;
  EXPECT_EQ(gw_->Requests("POST", "/config/kmip/client/renew").size(), 0u);

  // What stood there is as it was, and nothing was written beside it.
  struct stat st {};
  ASSERT_EQ(::stat((folder_ + "/c1.key").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(std::filesystem::is_directory(folder_ + "/c2.cert"));
  EXPECT_TRUE(std::filesystem::is_empty(folder_ + "/c2.cert"));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/c1.cert"));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/c3.cert"));
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), root_.token);
}

// A name that makes file names of 255 bytes at most is taken: 250 bytes and
// ".cert".
TEST_F(FilesCheckedFirst, ANameThatFitsWithItsSuffixIsTaken) {
  const std::string name(250, 'k');
  auto r = Gw({"kmip-create-client", "-n", name, "-p", folder_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(gw_->Requests("POST", "/config/kmip/client/create").size(), 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ + "/" + name + ".key"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ + "/" + name + ".cert"));
}

}  // namespace
}  // namespace morvelin::e2e
