// The definition checks that several kinds share: the GCP role names, the
// temporary Kubernetes objects of the multi-document YAML, name lists.
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <regex>
#include <set>

#include "gateway/requests/ds_producer_details.h"
#include "infra/types/text_ops.h"

namespace morvelin::gateway::requests {

// The set holds the trimmed text, so " a", "b", "a " and "" come out as "a", "b". The comparison
// is exact: "A" and "a" both stay.
std::vector<std::string> NormalizeStringList(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& item : list) {
    std::string t(types::textops::TrimSpace(item));
    // insert copies t into the set, which leaves t free to be moved into the result afterwards. An
    // empty text is skipped before it can reach the set.
    if (t.empty() || !seen.insert(t).second) continue;
    out.push_back(std::move(t));
  }
  return out;
}

// Works through a reference to the stored field but writes it only at the end, so a bad role name
// leaves the field unchanged. " roles/viewer, ,roles/editor" becomes "roles/viewer,roles/editor".
Result<void> DSProducerDetails::ValidateAndNormalizeGcpRoleNames() {
  auto& names = GCPProducerDetails.GCPRoleNames;
  if (names.empty()) return Fail("role-names is required for access-type=external");
  // Static, so the patterns are compiled on the first call only. An organization id must be
  // digits, while a project id may also hold letters, "_" and "-".
  static const std::array<std::regex, 3> kForms{
      std::regex("^roles/[a-zA-Z0-9._-]+$"),
      std::regex("^projects/[a-zA-Z0-9_-]+/roles/[a-zA-Z0-9._-]+$"),
      std::regex("^organizations/[0-9]+/roles/[a-zA-Z0-9._-]+$"),
  };
  std::vector<std::string> parts;
  for (const auto& raw : types::textops::Split(names, ",")) {
    std::string part(types::textops::TrimSpace(raw));
    // Doubled or trailing commas give empty parts, which are dropped rather than reported as a bad
    // format.
    if (part.empty()) continue;
    const bool ok = std::any_of(kForms.begin(), kForms.end(),
                                [&](const std::regex& re) { return std::regex_match(part, re); });
    if (!ok) {
      return Fail(
          "invalid GCP role name format: {}. Role names must be in format 'roles/ROLE_NAME', "
          "'projects/PROJECT_ID/roles/ROLE_NAME', or 'organizations/ORG_ID/roles/ROLE_NAME'",
          part);
    }
    parts.push_back(std::move(part));
  }
  std::string joined;
  // No part is empty, so joined is empty just before the first one and no leading comma appears.
  for (const auto& part : parts) joined += (joined.empty() ? "" : ",") + part;
  names = std::move(joined);
  return {};
}

namespace {

// Readers of one object's fields by their Kubernetes names; false when a
// field has the wrong shape (the object then does not convert).
bool readText(const YAML::Node& n, const char* key, std::string& out) {
  // Indexing a const node with a missing key gives an undefined node and inserts nothing. A
  // missing or null field counts as success and leaves out at its default.
  const YAML::Node v = n[key];
  if (!v || v.IsNull()) return true;
  if (!v.IsScalar()) return false;
  // Takes the scalar's text as written, so a name given as 123 is read as "123".
  out = v.Scalar();
  return true;
}

// Appends item by item, so the texts before a wrong-shaped item are already in out when this
// returns false. A null item is not a scalar and fails the list.
bool readTexts(const YAML::Node& n, const char* key, std::vector<std::string>& out) {
  const YAML::Node v = n[key];
  if (!v || v.IsNull()) return true;
  if (!v.IsSequence()) return false;
  for (const auto& item : v) {
    if (!item.IsScalar()) return false;
    out.push_back(item.Scalar());
  }
  return true;
}

bool readTextMap(const YAML::Node& n, const char* key, std::map<std::string, std::string>& out) {
  const YAML::Node v = n[key];
  if (!v || v.IsNull()) return true;
  if (!v.IsMap()) return false;
  for (const auto& kv : v) {
    if (!kv.first.IsScalar() || !kv.second.IsScalar()) return false;
    // A key that occurs twice keeps its later value.
    out[kv.first.Scalar()] = kv.second.Scalar();
  }
  return true;
}

bool readMeta(const YAML::Node& doc, K8sObjectMeta& meta) {
  const YAML::Node m = doc["metadata"];
  if (!m || m.IsNull()) return true;
  if (!m.IsMap()) return false;
  // Stops at the first field of the wrong shape; the ones before it are already stored in meta.
  return readText(m, "name", meta.Name) && readText(m, "namespace", meta.Namespace) &&
         readTextMap(m, "labels", meta.Labels) && readTextMap(m, "annotations", meta.Annotations);
}

// On false the role may be partly filled. GetK8sTempObjects then drops it, so no half-read role
// reaches the result.
bool readRole(const YAML::Node& doc, K8sRole& role) {
  if (!readMeta(doc, role.Metadata)) return false;
  const YAML::Node rules = doc["rules"];
  if (!rules || rules.IsNull()) return true;
  if (!rules.IsSequence()) return false;
  for (const auto& r : rules) {
    if (!r.IsMap()) return false;
    K8sPolicyRule rule;
    if (!readTexts(r, "verbs", rule.Verbs) || !readTexts(r, "apiGroups", rule.APIGroups) ||
        !readTexts(r, "resources", rule.Resources) || !readTexts(r, "resourceNames", rule.ResourceNames) ||
        !readTexts(r, "nonResourceURLs", rule.NonResourceURLs)) {
      return false;
    }
    // An empty map is accepted as a rule and gives one with five empty lists.
    role.Rules.push_back(std::move(rule));
  }
  return true;
}

bool readBinding(const YAML::Node& doc, K8sRoleBinding& binding) {
  if (!readMeta(doc, binding.Metadata)) return false;
  const YAML::Node subjects = doc["subjects"];
  if (subjects && !subjects.IsNull()) {
    if (!subjects.IsSequence()) return false;
    for (const auto& s : subjects) {
      if (!s.IsMap()) return false;
      K8sSubject subject;
      if (!readText(s, "kind", subject.Kind) || !readText(s, "apiGroup", subject.APIGroup) ||
          !readText(s, "name", subject.Name) || !readText(s, "namespace", subject.Namespace)) {
        return false;
      }
      binding.Subjects.push_back(std::move(subject));
    }
  }
  const YAML::Node ref = doc["roleRef"];
  // A missing roleRef converts too and leaves the three reference texts empty.
  if (!ref || ref.IsNull()) return true;
  if (!ref.IsMap()) return false;
  return readText(ref, "apiGroup", binding.RoleRef.APIGroup) && readText(ref, "kind", binding.RoleRef.Kind) &&
         readText(ref, "name", binding.RoleRef.Name);
}

// The metadata is read first because the caller keeps the account even on false: with a
// wrong-shaped imagePullSecrets the name and namespace are still there.
bool readServiceAccount(const YAML::Node& doc, K8sServiceAccount& sa) {
  if (!readMeta(doc, sa.Metadata)) return false;
  const YAML::Node secrets = doc["imagePullSecrets"];
  if (secrets && !secrets.IsNull()) {
    if (!secrets.IsSequence()) return false;
    for (const auto& s : secrets) {
      std::string name;
      // An entry without a name passes readText and adds an empty text to the list.
      if (!s.IsMap() || !readText(s, "name", name)) return false;
      sa.ImagePullSecrets.push_back(std::move(name));
    }
  }
  const YAML::Node automount = doc["automountServiceAccountToken"];
  if (automount && !automount.IsNull()) {
    bool value = false;
    // decode takes the YAML spellings such as yes/no and on/off besides true/false, and reports
    // other text by returning false instead of throwing.
    if (!automount.IsScalar() || !YAML::convert<bool>::decode(automount, value)) return false;
    sa.AutomountServiceAccountToken = value;
  }
  return true;
}

}  // namespace

// Sorts the documents by kind into one slot each. When a kind occurs twice, the later one that is
// stored replaces the earlier. Any document of an unknown kind fails the whole call.
Result<K8sTempObjects> DSProducerDetails::GetK8sTempObjects() const {
  K8sTempObjects out;
  const auto& bytes = NativeK8sProducerDetails.K8sMultiDocYamlTempDefinition;
  if (bytes.empty()) return out;
  std::vector<YAML::Node> docs;
  // yaml-cpp reports syntax errors by exception; they are turned into a failed Result here so that
  // none leaves the method.
  try {
    docs = YAML::LoadAll(std::string(bytes.begin(), bytes.end()));
  } catch (const YAML::Exception& e) {
    return Fail("failed to unmarshal yaml definition. error:{}", e.what());
  }
  for (const auto& doc : docs) {
    // Checked before the lookup of "kind", since yaml-cpp throws when a scalar is indexed by name.
    if (!doc.IsNull() && !doc.IsMap()) {
      return Fail("failed to unmarshal yaml definition. error:the document is not a map of names to values");
    }
    // A null document gets a default node, which is null and not a scalar, so it ends in the
    // failure below.
    const YAML::Node kind = doc.IsMap() ? doc["kind"] : YAML::Node();
    if (!kind || !kind.IsScalar()) return Fail("wrong type of k8s temp object definition");
    const std::string& k = kind.Scalar();
    if (k == "ServiceAccount") {
      // Kept even when a field does not convert.
      K8sServiceAccount sa;
      readServiceAccount(doc, sa);
      out.ServiceAccount = std::move(sa);
    } else if (k == "Role" || k == "ClusterRole") {
      K8sRole role;
      // A role that does not convert is left out without an error. With only its RoleBinding
      // stored, ValidateK8sMultiDocYamlTempDefinition then fails on the incomplete pair.
      if (readRole(doc, role)) (k == "Role" ? out.Rbac.Role : out.Rbac.ClusterRole) = std::move(role);
    } else if (k == "RoleBinding" || k == "ClusterRoleBinding") {
      K8sRoleBinding binding;
      if (readBinding(doc, binding)) {
        (k == "RoleBinding" ? out.Rbac.RoleBinding : out.Rbac.ClusterRoleBinding) = std::move(binding);
      }
    } else {
      return Fail("wrong type of k8s temp object definition");
    }
  }
  return out;
}

Result<void> DSProducerDetails::ValidateK8sMultiDocYamlTempDefinition() const {
  if (NativeK8sProducerDetails.K8sMultiDocYamlTempDefinition.empty()) return {};
  MORVELIN_TRY(objects, GetK8sTempObjects());
  const auto& r = objects.Rbac;
  // A ServiceAccount alone is not enough to pass.
  if (!r.Role && !r.RoleBinding && !r.ClusterRole && !r.ClusterRoleBinding) {
    return Fail("not found temporary Role/RoleBinding in specified Yaml defintion");
  }
  // Compares presence only: a Role without a RoleBinding gives true != false and fails, while both
  // or neither pass here.
  if (r.Role.has_value() != r.RoleBinding.has_value()) {
    return Fail("definition of temporary Role/RoleBinding is invalid");
  }
  if (r.ClusterRole.has_value() != r.ClusterRoleBinding.has_value()) {
    return Fail("definition of temporary CLuster Role/RoleBinding is invalid");
  }
  return {};
}

}  // namespace morvelin::gateway::requests
