// `rotated-secret provision create|update|delete|push` through the program
// against the fake platform (the secrets, their associations and gateway
// clusters) and the fake gateway (the provisioning run).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "rotated_secret_road.h"

namespace morvelin::e2e {
namespace {

constexpr const char* kSeed = R"([
  {"kind": "target", "name": "/t/rot", "target_type": "ssh"},
  {"kind": "target", "name": "/t/box", "target_type": "ssh"},
  {"kind": "target", "name": "/t/other", "target_type": "ssh"},
  {"kind": "target", "name": "/t/web", "target_type": "web"},
  {"kind": "target", "name": "/t/tvx", "target_type": "ssh"},
  {"kind": "target", "name": "t/lone", "target_type": "ssh"},
  {"kind": "item", "name": "/ssh/key", "item_type": "ROTATED_SECRET", "item_sub_type": "ssh",
   "client_permissions": ["read", "update"],
   "value": {"username": "u", "private_key": "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n"},
   "item_general_info": {"rotated_secret_details": {"rotator_type": "key-rotator", "gw_cluster_id": 7}}},
  {"kind": "item", "name": "/ssh/nokey", "item_type": "ROTATED_SECRET", "item_sub_type": "ssh",
   "value": {"username": "u"},
   "item_general_info": {"rotated_secret_details": {"rotator_type": "key-rotator", "gw_cluster_id": 7}}},
  {"kind": "item", "name": "/ssh/pw", "item_type": "ROTATED_SECRET", "item_sub_type": "ssh",
   "item_general_info": {"rotated_secret_details": {"rotator_type": "user-pass-rotator"}}},
  {"kind": "item", "name": "/win/key", "item_type": "ROTATED_SECRET", "item_sub_type": "windows",
   "item_general_info": {"rotated_secret_details": {"rotator_type": "key-rotator"}}},
  {"kind": "item", "name": "/ssh/tvxonly", "item_type": "ROTATED_SECRET", "item_sub_type": "ssh",
   "item_general_info": {"rotated_secret_details": {"rotator_type": "key-rotator", "gw_cluster_id": 7}}},
  {"kind": "item", "name": "/ssh/noread", "item_type": "ROTATED_SECRET", "item_sub_type": "ssh",
   "client_permissions": ["update"],
   "item_general_info": {"rotated_secret_details": {"rotator_type": "key-rotator", "gw_cluster_id": 7}}},
  {"kind": "target_item", "target_name": "/t/rot", "associated_name": "/ssh/key"},
  {"kind": "target_item", "target_name": "/t/other", "associated_name": "/ssh/key",
   "attributes": {"ssh_key_provisioning": "true", "provision_keys": "public-key",
                  "public_key_remote_path": "/home/u/.ssh/authorized_keys", "private_key_remote_path": "",
                  "provisioning_gw_id": "7", "provision_on_rotation": "true"}},
  {"kind": "target_item", "target_name": "t/lone", "associated_name": "/ssh/key",
   "attributes": {"ssh_key_provisioning": "true", "provision_keys": "public-key", "provisioning_gw_id": "7"}},
  {"kind": "target_item", "target_name": "/t/rot", "associated_name": "/ssh/nokey"},
  {"kind": "target_item", "target_name": "/t/rot", "associated_name": "/ssh/pw"},
  {"kind": "target_item", "target_name": "/t/tvx", "associated_name": "/ssh/tvxonly",
   "attributes": {"tvx": "true"}},
  {"kind": "target_item", "target_name": "/t/rot", "associated_name": "/ssh/noread"},
  {"kind": "target_item", "target_name": "/t/box", "associated_name": "/ssh/noread",
   "attributes": {"ssh_key_provisioning": "true", "provision_keys": "private-key",
                  "private_key_remote_path": "/k", "provisioning_gw_id": "7",
                  "private_key_passphrase_set": "true"}},
  {"kind": "target_item", "target_name": "/t/other", "associated_name": "/ssh/noread",
   "attributes": {"ssh_key_provisioning": "true", "provision_keys": "public-key",
                  "public_key_remote_path": "/p", "provisioning_gw_id": "7"}}
])";

class RotatedSecretProvision : public RotatedSecretRoad {
 protected:
  RotatedSecretProvision() : RotatedSecretRoad(kSeed) {}
  void SetUp() override {
    RotatedSecretRoad::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    SetClusters({{7, gw_->BaseUrl() + "/", "Running"}});
  }
  struct Cluster {
    int64_t id;
    std::string url;
    std::string status;
  };
  void SetClusters(const std::vector<Cluster>& clusters) {
    std::string list = R"({"gw_cluster_list":[)";
    for (size_t i = 0; i < clusters.size(); ++i) {
      list += (i ? "," : "") + fmt::format(R"({{"id":{},"cluster_url":"{}","status":"{}"}})", clusters[i].id,
                                           clusters[i].url, clusters[i].status);
    }
    list += "]}";
    platform_->Account().SetHandler("ListGateways",
                                    [list](const fake::RecordedRequest&) { return fake::Reply::Json(200, list); });
  }
  // The provisioning associations of an item: target name -> attributes.
  std::map<std::string, AnyMap> Provisioning(const std::string& item) {
    auto r = Run({"describe-item", "--name", item, "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, AnyMap> out;
    auto v = json::ParseAny(r.out);
    const AnyMap* m = v ? v->As<AnyMap>() : nullptr;
    if (m == nullptr || !m->contains("item_targets_assoc")) return out;
    const auto* list = m->at("item_targets_assoc").As<AnyList>();
    for (const auto& a : list ? *list : AnyList{}) {
      const auto* am = a.As<AnyMap>();
      if (am == nullptr) continue;
      AnyMap attrs = Member(*am, "attributes");
      if (Text(attrs, "ssh_key_provisioning") != R"("true")") continue;
      const auto* name = am->at("target_name").As<std::string>();
      out[name ? *name : "?"] = attrs;
    }
    return out;
  }
  // Association writes the platform received.
  size_t Writes() {
    size_t n = 0;
    for (const auto& r : platform_->Account().Server().Requests())
      n += r.path.find("target-item-assoc") != std::string::npos ||
                   r.path.find("target-item-association") != std::string::npos
               ? 1
               : 0;
    return n;
  }
  std::vector<std::string> Create(const std::string& name, const std::string& target,
                                  const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"rotated-secret", "provision", "create", "--name", name, "--target-name", target};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

TEST_F(RotatedSecretProvision, CreateWritesTheAttributesOfANewAssociation) {
  auto r = Run(Create("ssh/key", "t/box", {"--public-key-remote-path", "/home/u/.ssh/authorized_keys"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "SSH key provisioning association for rotated secret /ssh/key was successfully created\n");
  auto assocs = Provisioning("/ssh/key");
  ASSERT_TRUE(assocs.contains("/t/box"));
  const AnyMap& a = assocs["/t/box"];
  EXPECT_EQ(Text(a, "provision_keys"), R"("public-key")");
  EXPECT_EQ(Text(a, "public_key_remote_path"), R"("/home/u/.ssh/authorized_keys")");
  EXPECT_EQ(Text(a, "private_key_remote_path"), R"("")");
  EXPECT_EQ(Text(a, "provisioning_gw_id"), R"("7")");
  EXPECT_EQ(Text(a, "provision_on_rotation"), R"("true")");
  EXPECT_EQ(Text(a, "private_key_passphrase"), "<absent>");

  // Off: no such attribute; a private key with its path and passphrase.
  auto off = Run(Create("/ssh/key", "/t/web", {"--provision-on-rotation", "false", "--json"}));
  ASSERT_EQ(off.exitCode, 0) << off.err;
  EXPECT_NE(off.out.find(R"("target_name": "/t/web")"), std::string::npos) << off.out;
  EXPECT_EQ(Text(Provisioning("/ssh/key")["/t/web"], "provision_on_rotation"), "<absent>");
}

TEST_F(RotatedSecretProvision, CreateRefusalsNameTheRuleAndWriteNothing) {
  platform_->Account().Server().ClearRequests();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {Create("/ssh/key", "/t/box", {"--provision-keys", "both"}),
       "provision-keys must be one of public-key, private-key"},
      {Create("/win/key", "/t/box"), "SSH key provisioning is only supported for SSH rotated secrets"},
      {Create("/ssh/pw", "/t/box"), "SSH key provisioning is only supported for key-rotator"},
      {Create("/ssh/key", "/t/other"),
       "SSH key provisioning association for target /t/other already exists; use rotated-secret provision update"},
      {Create("/ssh/tvxonly", "/t/box"),
       "SSH key provisioning requires a rotation target association on the rotated secret"},
      {Create("/ssh/key", "t/rot"), "provisioning target must differ from the rotation target /t/rot"},
      {Create("/ssh/key", "/t/box", {"--provision-keys", "private-key", "--private-key-passphrase", "pa55-Cw7Lr3Jm8S"}),
       "private-key-remote-path is required when provision-keys is private-key"},
      {Create("/ssh/key", "/t/web", {"--public-key-remote-path", "/p"}),
       "remote key paths are not supported for web target provisioning"},
      {Create("/ssh/nokey", "/t/box",
              {"--provision-keys", "private-key", "--private-key-remote-path", "/k", "--private-key-passphrase", "pa55-Cw7Lr3Jm8S"}),
       "SSH key provisioning requires a rotated secret with a private key"},
      {Create("/ssh/key", "/t/none"), "failed to get target: "},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("pa55-Cw7Lr3Jm8S"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Writes(), 0u);
}

TEST_F(RotatedSecretProvision, CreateAsksThePassphraseForAPrivateKeyOnAConsole) {
  auto r = RunOnTerminal(Create("/ssh/key", "/t/box", {"--provision-keys", "private-key", "--private-key-remote-path",
                                                       "/home/u/.ssh/id"}),
                         Options(), {{"Private key passphrase (optional, enter to skip):", "s3cret-Yn2Fq8Vb5G\n"}});
  ASSERT_EQ(r.second, 0) << r.first;
  EXPECT_EQ(r.first.find("s3cret-Yn2Fq8Vb5G"), std::string::npos) << "the passphrase was echoed: " << r.first;
  EXPECT_EQ(Text(Provisioning("/ssh/key")["/t/box"], "private_key_passphrase"), R"("s3cret-Yn2Fq8Vb5G")");
}

TEST_F(RotatedSecretProvision, GatewayClusterResolution) {
  struct Case {
    std::vector<Cluster> clusters;
    std::string item;
    std::string want;  // the cluster id written, or the error
  } cases[] = {
      {{{7, gw_->BaseUrl(), "Running"}, {8, "http://127.0.0.1:1", "Running"}}, "/ssh/key", "7"},
      // The secret's cluster is down: the only running one.
      {{{7, "http://127.0.0.1:2", "Stopped"}, {8, gw_->BaseUrl(), "Running"}}, "/ssh/key", "8"},
      {{{7, "http://127.0.0.1:2", "Stopped"}, {8, gw_->BaseUrl(), "Stopped"}},
       "/ssh/key",
       "gateway cluster id 7 is not running; provide --gateway-url"},
      {{{8, "http://127.0.0.1:2", "Running"}, {9, gw_->BaseUrl(), "Running"}},
       "/ssh/key",
       "no gateway found with cluster id 7"},
  };
  for (const auto& c : cases) {
    SetClusters(c.clusters);
    auto r = Run(Create(c.item, "/t/box"));
    if (c.want.size() <= 2) {
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(Text(Provisioning(c.item)["/t/box"], "provisioning_gw_id"), "\"" + c.want + "\"");
      ASSERT_EQ(Run({"rotated-secret", "provision", "delete", "-n", c.item, "-r", "/t/box"}).exitCode, 0);
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.err.find(c.want), std::string::npos) << r.err;
    }
  }
  // A given URL names its cluster.
  SetClusters({{7, "http://127.0.0.1:2", "Stopped"}, {8, gw_->BaseUrl() + "/", "Running"}});
  auto given = Run(Create("/ssh/key", "/t/box", {"--gateway-url", gw_->BaseUrl()}));
  ASSERT_EQ(given.exitCode, 0) << given.err;
  EXPECT_EQ(Text(Provisioning("/ssh/key")["/t/box"], "provisioning_gw_id"), R"("8")");
}

TEST_F(RotatedSecretProvision, UpdateMergesAndMovesTheAssociation) {
  auto r = Run({"rotated-secret", "provision", "update", "-n", "/ssh/key", "-r", "/t/other", "--new-target-name",
                "t/box", "--provision-on-rotation", "false"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "SSH key provisioning association for rotated secret /ssh/key was successfully updated\n");
  auto assocs = Provisioning("/ssh/key");
  EXPECT_FALSE(assocs.contains("/t/other"));
  ASSERT_TRUE(assocs.contains("/t/box"));
  EXPECT_EQ(Text(assocs["/t/box"], "public_key_remote_path"), R"("/home/u/.ssh/authorized_keys")");
  EXPECT_EQ(Text(assocs["/t/box"], "provision_on_rotation"), "<absent>");
  EXPECT_EQ(Text(assocs["/t/box"], "provisioning_gw_id"), R"("7")");

  platform_->Account().Server().ClearRequests();
  struct Case {
    std::vector<std::string> more;
    std::string err;
  } cases[] = {
      {{"-n", "/ssh/key", "-r", "/t/other"},
       "SSH rotated secret has no provisioning association for target /t/other; use rotated-secret provision create"},
      {{"-n", "/ssh/key", "-r", "/t/box", "--new-target-name", "/t/rot"},
       "provisioning target must differ from the rotation target /t/rot"},
      {{"-n", "/ssh/noread", "-r", "/t/other", "--new-target-name", "/t/box"},
       "SSH key provisioning association for target /t/box already exists"},
      {{"-n", "/ssh/key", "-r", "/t/box", "--provision-keys", "private-key"},
       "private-key-remote-path is required when provision-keys is private-key"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"rotated-secret", "provision", "update"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto bad = Run(args);
    EXPECT_EQ(bad.exitCode, 1) << c.err;
    EXPECT_NE(bad.err.find(c.err), std::string::npos) << bad.err;
  }
  EXPECT_EQ(Writes(), 0u);
}

TEST_F(RotatedSecretProvision, UpdateOfAStoredPassphraseNeedsTheFlag) {
  // Without read permission, an association that says a passphrase is kept.
  auto refused = Run({"rotated-secret", "provision", "update", "-n", "/ssh/noread", "-r", "/t/box",
                      "--private-key-remote-path", "/k2"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("updating the provisioning association requires Read permission on the rotated "
                             "secret to preserve the passphrase; provide --private-key-passphrase or grant Read"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(Provisioning("/ssh/noread").contains("/t/box"));
  // Without one there is nothing to preserve.
  auto plain = Run({"rotated-secret", "provision", "update", "-n", "/ssh/noread", "-r", "/t/other",
                    "--public-key-remote-path", "/p2"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(Text(Provisioning("/ssh/noread")["/t/other"], "public_key_remote_path"), R"("/p2")");
  // With the flag the association is written again, passphrase included.
  auto given = Run({"rotated-secret", "provision", "update", "-n", "/ssh/noread", "-r", "/t/box",
                    "--private-key-passphrase", "new-pass"});
  ASSERT_EQ(given.exitCode, 0) << given.err;
  EXPECT_EQ(Text(Provisioning("/ssh/noread")["/t/box"], "private_key_passphrase"), R"("new-pass")");
}

TEST_F(RotatedSecretProvision, UpdateRestoresTheOldAssociationWhenTheNewOneCannotBeWritten) {
  const auto toBox = [](const fake::RecordedRequest& r) {
    return r.body.find("box") != std::string::npos || r.target.find("box") != std::string::npos;
  };
  platform_->FailObjectOpWhen("CreateTargetItemAssoc", toBox, fake::Reply::Json(500, R"({"error":"store down"})"));
  auto r = Run({"rotated-secret", "provision", "update", "-n", "/ssh/key", "-r", "/t/other", "--new-target-name",
                "/t/box", "--public-key-remote-path", "/new"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to create provisioning association: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("restore previous association"), std::string::npos) << r.err;
  // The old association is back, with its old attributes.
  auto assocs = Provisioning("/ssh/key");
  EXPECT_FALSE(assocs.contains("/t/box"));
  ASSERT_TRUE(assocs.contains("/t/other"));
  EXPECT_EQ(Text(assocs["/t/other"], "public_key_remote_path"), R"("/home/u/.ssh/authorized_keys")");
  EXPECT_EQ(Text(assocs["/t/other"], "provision_on_rotation"), R"("true")");

  // Both writes fail: both failures are named.
  platform_->FailObjectOpWhen("CreateTargetItemAssoc", [](const fake::RecordedRequest&) { return true; },
                              fake::Reply::Json(500, R"({"error":"store down"})"));
  auto twice = Run({"rotated-secret", "provision", "update", "-n", "/ssh/key", "-r", "/t/other"});
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.err.find("failed to create provisioning association: "), std::string::npos) << twice.err;
  EXPECT_NE(twice.err.find("; restore previous association: "), std::string::npos) << twice.err;

  // A failed removal changes nothing.
  platform_->FailObjectOpWhen("DeleteTargetItemAssoc", [](const fake::RecordedRequest&) { return true; },
                              fake::Reply::Json(500, R"({"error":"store down"})"));
  auto kept = Run({"rotated-secret", "provision", "update", "-n", "/ssh/noread", "-r", "/t/other"});
  EXPECT_EQ(kept.exitCode, 1);
  EXPECT_NE(kept.err.find("failed to remove existing provisioning association: "), std::string::npos) << kept.err;
  EXPECT_TRUE(Provisioning("/ssh/noread").contains("/t/other"));
}

TEST_F(RotatedSecretProvision, DeleteAndPush) {
  auto del = Run({"rotated-secret", "provision", "delete", "-n", "/ssh/key", "-r", "/t/box"});
  EXPECT_EQ(del.exitCode, 1);
  EXPECT_NE(del.err.find("SSH rotated secret has no provisioning association for target /t/box"), std::string::npos)
      << del.err;

  auto push = Run({"rotated-secret", "provision", "push", "-n", "/ssh/key", "-r", "t/other"});
  ASSERT_EQ(push.exitCode, 0) << push.err;
  EXPECT_EQ(push.out, "SSH keys for rotated secret /ssh/key were successfully provisioned\nprovisioned to /t/other\n");
  auto sent = gw_->Requests("POST", "/api/item/rotated-secret/provision");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"item_name":"/ssh/key","target_name":"/t/other"})");

  // A URL of another running cluster than the association's.
  SetClusters({{7, "http://127.0.0.1:2", "Running"}, {8, gw_->BaseUrl(), "Running"}});
  auto other = Run({"rotated-secret", "provision", "push", "-n", "/ssh/key", "-r", "/t/other", "-u", gw_->BaseUrl()});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_NE(other.err.find("gateway url does not match the provisioning gateway cluster id 7"), std::string::npos)
      << other.err;

  // A reply that says it failed fails the command.
  SetClusters({{7, gw_->BaseUrl(), "Running"}});
  gw_->Server().Route("POST", "/api/item/rotated-secret/provision",
                      fake::Reply::Json(200, R"({"success_message":"partly","fail_message":"host-2 unreachable"})"));
  auto failed = Run({"rotated-secret", "provision", "push", "-n", "/ssh/key", "-r", "/t/other"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("host-2 unreachable"), std::string::npos) << failed.err;
  auto json = Run({"rotated-secret", "provision", "push", "-n", "/ssh/key", "-r", "/t/other", "--json"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_NE(json.out.find(R"("fail_message": "host-2 unreachable")"), std::string::npos) << json.out;

  // Delete names the association's own target, found with or without "/".
  auto gone = Run({"rotated-secret", "provision", "delete", "-n", "ssh/key", "-r", "/t/lone", "--json"});
  ASSERT_EQ(gone.exitCode, 0) << gone.err;
  EXPECT_NE(gone.out.find(R"("target_name": "t/lone")"), std::string::npos) << gone.out;
  EXPECT_FALSE(Provisioning("/ssh/key").contains("t/lone"));
  auto text = Run({"rotated-secret", "provision", "delete", "-n", "/ssh/key", "-r", "t/other"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out, "SSH key provisioning association for rotated secret /ssh/key was successfully deleted\n");
}

}  // namespace
}  // namespace morvelin::e2e
