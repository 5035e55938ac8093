/*
 * Tests the parts of provisioning that need no client: name and key checks, the attribute maps and
 * the choice of a gateway URL. The merge and gateway tests run tables in which an empty error text
 * means that the call must succeed. Messages are compared in full, so a change of wording in the
 * code has to be made here too.
 */
#include "client/commands/rotated_secrets/rs_provision.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

// Success gives an empty string, so a single comparison covers both the outcome and the message.
std::string Msg(const Result<rsProvisionAttrs>& r) { return r ? "" : r.error().Message(); }

TEST(RsProvision, NamesAndKeys) {
  // Each pair is copied out of the table, which lets the in-place normalisation write to in.
  for (auto [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"ssh/rs", "/ssh/rs"}, {"/ssh/rs", "/ssh/rs"}, {"", ""}}) {
    normalizeRsProvisionPath(in);
    EXPECT_EQ(in, want);
  }
  // Starts empty to show that the default is written back, not merely accepted.
  std::string keys;
  ASSERT_TRUE(validateProvisionKeys(keys));
  EXPECT_EQ(keys, "public-key");
  keys = "private-key";
  EXPECT_TRUE(validateProvisionKeys(keys));
  // Differs from the valid value in case alone, and that is enough to be refused.
  keys = "Public-Key";
  auto r = validateProvisionKeys(keys);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "provision-keys must be one of public-key, private-key");
}

TEST(RsProvision, NewAssociationAttributes) {
  // The whole map is compared: the empty private path must be present, and no passphrase key may
  // appear.
  EXPECT_EQ(buildSSHKeyProvisioningAttrs("public-key", "/home/u/.ssh/id.pub", "", "", 12, true),
            (rsProvisionAttrs{{"ssh_key_provisioning", "true"},
                              {"provision_keys", "public-key"},
                              {"public_key_remote_path", "/home/u/.ssh/id.pub"},
                              {"private_key_remote_path", ""},
                              {"provisioning_gw_id", "12"},
                              {"provision_on_rotation", "true"}}));
  // The opposite case: the rotation key is absent when off, and a given passphrase is stored.
  auto off = buildSSHKeyProvisioningAttrs("private-key", "", "/k", "pa55", 3, false);
  EXPECT_FALSE(off.contains("provision_on_rotation"));
  EXPECT_EQ(off.at("private_key_passphrase"), "pa55");
}

TEST(RsProvision, MergeKeepsOldValuesAndGuardsThePassphrase) {
  // Holds no passphrase and no marker, so the merges below pass although hasRead is false. The
  // "extra" key stands for attributes the merge does not know.
  const rsProvisionAttrs old{{"ssh_key_provisioning", "true"}, {"provision_keys", "private-key"},
                             {"private_key_remote_path", "/old"}, {"provision_on_rotation", "true"},
                             {"extra", "kept"}};
  // Only the public path is given and rotation is switched off: the other values must survive and
  // the rotation key must vanish.
  auto m = mergeSSHKeyProvisioningAttrs(old, "", "/pub", "", "", false, false);
  ASSERT_TRUE(m) << Msg(m);
  EXPECT_EQ(m->at("provision_keys"), "private-key");
  EXPECT_EQ(m->at("private_key_remote_path"), "/old");
  EXPECT_EQ(m->at("public_key_remote_path"), "/pub");
  EXPECT_EQ(m->at("extra"), "kept");
  EXPECT_FALSE(m->contains("provision_on_rotation"));
  // With rotation unset the old "true" stays, unlike the explicit false above.
  auto kept = mergeSSHKeyProvisioningAttrs(old, "", "", "", "", false, std::nullopt);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->at("provision_on_rotation"), "true");

  const std::string noRead =
      "updating the provisioning association requires Read permission on the rotated secret to preserve the "
      "passphrase; provide --private-key-passphrase or grant Read";
  const std::string unread =
      "updating the provisioning association requires --private-key-passphrase: the stored passphrase could not "
      "be read";
  // The rows cross the three signs of a stored passphrase with read permission. A returned value
  // passes for a reader, a marker alone does not, and a new passphrase passes even without read
  // permission. A marker set to "false" counts as no marker.
  struct Case {
    rsProvisionAttrs old;
    std::string passphrase;
    bool hasRead;
    std::string err;
  } cases[] = {
      {{{"private_key_passphrase", "s3cret-Dv6Hp3Zm8R"}}, "", false, noRead},
      {{{"private_key_passphrase_set", "true"}}, "", false, noRead},
      {{{"private_key_passphrase_decrypt_failed", "true"}}, "", false, noRead},
      {{{"private_key_passphrase", "s3cret-Dv6Hp3Zm8R"}}, "", true, ""},
      {{{"private_key_passphrase_set", "true"}}, "", true, unread},
      {{{"private_key_passphrase_decrypt_failed", "true"}}, "", true, unread},
      {{{"private_key_passphrase_set", "true"}}, "new", false, ""},
      {{{"private_key_passphrase_set", "false"}}, "", false, ""},
      {{}, "", false, ""},
  };
  for (const auto& c : cases) {
    auto r = mergeSSHKeyProvisioningAttrs(c.old, "", "", "", c.passphrase, c.hasRead, std::nullopt);
    EXPECT_EQ(Msg(r), c.err);
    // The stored passphrase must not leak into an error message.
    EXPECT_EQ(Msg(r).find("s3cret-Dv6Hp3Zm8R"), std::string::npos);
    if (r && !c.passphrase.empty()) { EXPECT_EQ(r->at("private_key_passphrase"), c.passphrase); }
  }
}

// Builds a cluster with just the three fields that the selection reads.
types::GwClusterIdentity Cluster(int64_t id, std::string status, std::string url) {
  types::GwClusterIdentity c;
  c.Id = id;
  c.Status = types::GWClusterStatus(std::move(status));
  c.ClusterUrl = std::move(url);
  return c;
}

// The rows follow the order of the selection: the own cluster first, then the lone running one,
// then the three errors. Row two asks for 7, which is stopped, and gets the URL of 8; row four
// gets it for id 9, which is not listed at all.
TEST(RsProvision, GatewayResolution) {
  const auto own = Cluster(7, "Running", "https://gw7");
  const auto other = Cluster(8, "Running", "https://gw8");
  const auto stopped = Cluster(7, "Stopped", "https://gw7");
  const auto noUrl = Cluster(7, "Running", "");
  struct Case {
    std::vector<types::GwClusterIdentity> clusters;
    int64_t id;
    std::string url, err;
  } cases[] = {
      {{own, other}, 7, "https://gw7", ""},
      {{stopped, other}, 7, "https://gw8", ""},
      {{other}, 0, "https://gw8", ""},
      {{other}, 9, "https://gw8", ""},
      {{own, other}, 0, "", "rotated secret has no gateway cluster id; provide --gateway-url"},
      {{stopped}, 7, "", "gateway cluster id 7 is not running; provide --gateway-url"},
      // A running cluster without a URL counts as running: two run.
      {{noUrl, other}, 7, "", "gateway cluster id 7 is not running; provide --gateway-url"},
      {{noUrl}, 7, "", "gateway cluster id 7 is not running; provide --gateway-url"},
      {{own, other}, 9, "", "no gateway found with cluster id 9"},
      {{}, 9, "", "no gateway found with cluster id 9"},
  };
  // Each row has either a URL or an error, and both are checked, so an unexpected success fails
  // the test as well. The id is printed to help find the row.
  for (const auto& c : cases) {
    auto r = selectProvisionGatewayURL(c.clusters, c.id);
    EXPECT_EQ(r ? *r : "", c.url) << c.id;
    EXPECT_EQ(r ? "" : r.error().Message(), c.err) << c.id;
  }
}

}  // namespace
}  // namespace morvelin::commands
