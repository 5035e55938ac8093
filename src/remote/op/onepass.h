// The client of the password manager's command-line tool "op": account
// registration, sign-in and sign-out shared per process, vault and item
// listings and reads, the conversion of an item into the importer's secret
// record, and a mock client that makes large synthetic vaults.
//
// Every tool command runs as "timeout --signal SIGKILL 30 op ...". The
// account's secret key and the session token reach the tool through its
// environment (OP_SECRET_KEY, OP_SESSION) and the password through its
// standard input; none of them is ever on a command line, in a file or in a
// log line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/gotime.h"
#include "core/reflect.h"
#include "infra/types/importer_records.h"
#include "remote/op/process.h"

namespace morvelin::op {

inline constexpr std::string_view kSecretKeyEnv = "OP_SECRET_KEY";
inline constexpr std::string_view kSessionEnv = "OP_SESSION";

struct Vault {
  std::string ID;
  std::string Name;
  std::string Description;
  int64_t AttrVersion = 0;
  int64_t ContentVersoin = 0;
  int64_t Items = 0;
  std::string Type;
  Time CreatedAt;
  Time UpdatedAt;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id")");
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Description, R"(json:"description")");
    MV_FIELD(AttrVersion, R"(json:"attributeVersion")");
    MV_FIELD(ContentVersoin, R"(json:"content_version")");
    MV_FIELD(Items, R"(json:"items")");
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(CreatedAt, R"(json:"createdAt")");
    MV_FIELD(UpdatedAt, R"(json:"updatedAt")");
  }
};

struct VaultRef {
  std::string ID;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ID, R"(json:"id")"); }
};

struct ItemURL {
  bool Primary = false;
  std::string Label;
  std::string Href;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Primary, R"(json:"primary")");
    MV_FIELD(Label, R"(json:"label")");
    MV_FIELD(Href, R"(json:"href")");
  }
};

struct ItemSection {
  std::string ID;
  std::string Label;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id")");
    MV_FIELD(Label, R"(json:"label,omitempty")");
  }
};

struct ItemFile {
  std::string ID;
  std::string Name;
  ItemSection Section;
  int64_t Size = 0;
  std::string ContentPath;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id")");
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Section, R"(json:"section")");
    MV_FIELD(Size, R"(json:"size")");
    MV_FIELD(ContentPath, R"(json:"content_path")");
  }
};

struct FieldRecipe {
  int64_t Length = 0;
  std::vector<std::string> CharacterSets;
  std::string ExcludeCharacters;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Length, R"(json:"length")");
    MV_FIELD(CharacterSets, R"(json:"characterSets")");
    MV_FIELD(ExcludeCharacters, R"(json:"excludeCharacters")");
  }
};

struct OnePassPasswordDetails {
  std::vector<std::string> History;  // earlier passwords, oldest first
  std::string Strength;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(History, R"(json:"history,omitempty")");
    MV_FIELD(Strength, R"(json:"strength,omitempty")");
  }
};

struct OnePassItemField {
  std::string ID;
  std::optional<ItemSection> Section;
  std::string Type;
  std::string Purpose;
  std::string Label;
  bool Generate = false;
  std::optional<FieldRecipe> Recipe;
  double Entropy = 0;
  std::string TOTP;
  OnePassPasswordDetails PasswordDetails;
  Any Value;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id")");
    MV_FIELD(Section, R"(json:"section,omitempty")");
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(Purpose, R"(json:"purpose,omitempty")");
    MV_FIELD(Label, R"(json:"label,omitempty")");
    MV_FIELD(Generate, R"(json:"generate,omitempty")");
    MV_FIELD(Recipe, R"(json:"recipe,omitempty")");
    MV_FIELD(Entropy, R"(json:"entropy,omitempty")");
    MV_FIELD(TOTP, R"(json:"totp,omitempty")");
    MV_FIELD(PasswordDetails, R"(json:"password_details")");
    MV_FIELD(Value, R"(json:"value,omitempty")");
  }
};

// The members an item and an item-listing entry share, first in both.
struct ItemHead {
  std::string ID;
  std::string Title;
  std::vector<ItemURL> URLs;
  bool Favorite = false;
  std::vector<std::string> Tags;
  int64_t Version = 0;
  VaultRef Vault;
  std::string Category;
  std::vector<ItemSection> Sections;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id")");
    MV_FIELD(Title, R"(json:"title")");
    MV_FIELD(URLs, R"(json:"urls")");
    MV_FIELD(Favorite, R"(json:"favorite")");
    MV_FIELD(Tags, R"(json:"tags")");
    MV_FIELD(Version, R"(json:"version")");
    MV_FIELD(Vault, R"(json:"vault")");
    MV_FIELD(Category, R"(json:"category")");
    MV_FIELD(Sections, R"(json:"sections")");
  }
};

struct OnePassItem : ItemHead {
  std::vector<OnePassItemField> Fields;
  std::vector<ItemFile> Files;
  std::string LastEditedBy;
  Time CreatedAt;
  Time UpdatedAt;
  std::string AdditionalInformation;
  bool Trashed = false;
  void Reflect(reflect::DeferredFields auto& f) {
    ItemHead::Reflect(f);
    MV_FIELD(Fields, R"(json:"fields")");
    MV_FIELD(Files, R"(json:"files")");
    MV_FIELD(LastEditedBy, R"(json:"last_edited_by")");
    MV_FIELD(CreatedAt, R"(json:"created_at")");
    MV_FIELD(UpdatedAt, R"(json:"updated_at")");
    MV_FIELD(AdditionalInformation, R"(json:"additional_information")");
    MV_FIELD(Trashed, R"(json:"trashed")");
  }

  // The label of the first section with this id; empty when none.
  std::string SectionLabelForID(std::string_view id) const;
  // A field's value by "field label" or "section label.field label".
  Any GetValue(std::string_view key) const;
  // The importer's record of this item; changes field labels and values in
  // place, so one item is converted by one task at a time.
  Result<types::Secret> ToImporterSecret(types::ItemAccessibility accessibility);
};

// A field as the item listing prints it.
struct ItemSummaryField {
  std::string ID;
  std::optional<ItemSection> Section;
  std::string Type;
  std::string Purpose;
  std::string Label;
  std::string Value;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id")");
    MV_FIELD(Section, R"(json:"section,omitempty")");
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(Purpose, R"(json:"purpose,omitempty")");
    MV_FIELD(Label, R"(json:"label,omitempty")");
    MV_FIELD(Value, R"(json:"value,omitempty")");
  }
};

struct OnePassItemSummary : ItemHead {
  std::vector<ItemSummaryField> Fields;
  std::vector<ItemFile> Files;
  std::string LastEditedBy;
  Time CreatedAt;
  Time UpdatedAt;
  bool Trashed = false;
  void Reflect(reflect::DeferredFields auto& f) {
    ItemHead::Reflect(f);
    MV_FIELD(Fields, R"(json:"fields")");
    MV_FIELD(Files, R"(json:"files")");
    MV_FIELD(LastEditedBy, R"(json:"lastEditedBy")");
    MV_FIELD(CreatedAt, R"(json:"createdAt")");
    MV_FIELD(UpdatedAt, R"(json:"updatedAt")");
    MV_FIELD(Trashed, R"(json:"trashed")");
  }
};

class OnePassClient {
 public:
  virtual ~OnePassClient() = default;
  virtual Result<OnePassItem> GetItem(std::string_view itemId, std::string_view vaultId) = 0;
  virtual Result<std::vector<std::string>> GetListVaults(const std::vector<std::string>& names) = 0;
  virtual Result<Vault> GetVault(std::string_view name) = 0;
  virtual Result<std::vector<OnePassItemSummary>> ListItems(std::string_view vaultId) = 0;
  virtual Result<std::vector<Vault>> ListVaults() = 0;
  virtual Result<void> LogOut() = 0;
  virtual Result<std::string> Login(std::string_view address, std::string_view email, std::string_view secretKey,
                                    std::string_view password) = 0;
};
using OnePassClientMock = OnePassClient;

class OnePassCliClient final : public OnePassClient {
 public:
  Result<OnePassItem> GetItem(std::string_view itemId, std::string_view vaultId) override;
  Result<std::vector<std::string>> GetListVaults(const std::vector<std::string>& names) override;
  Result<Vault> GetVault(std::string_view name) override;
  Result<std::vector<OnePassItemSummary>> ListItems(std::string_view vaultId) override;
  Result<std::vector<Vault>> ListVaults() override;
  Result<void> LogOut() override;
  Result<std::string> Login(std::string_view address, std::string_view email, std::string_view secretKey,
                            std::string_view password) override;

  std::string CliToken;

 private:
  // "op" with the arguments, under the time-out, with the session token.
  Result<std::string> runWithSession(std::vector<std::string> args) const;
};

// A signed-in client; "unable to get 1Password token" when sign-in printed
// nothing.
Result<std::unique_ptr<OnePassCliClient>> GetClient(std::string_view address, std::string_view email,
                                                   std::string_view secretKey, std::string_view password);

// How long a run of the tool may take as a whole: its own 30 s limit and
// the time "timeout" needs to act.
inline constexpr int kToolRunLimitSeconds = 35;

// "timeout" "--signal" "SIGKILL" "30" name arguments, run for at most
// kToolRunLimitSeconds.
Command BuildCommand(std::string_view name, const std::vector<std::string>& args);

// Runs a command; a clean exit that wrote to standard error still fails,
// with that text as the error.
Result<std::string> runCommandHelper(const Command& cmd);

// Decodes the tool's JSON output: "decoding response: %w".
Result<void> parseResponseValue(std::string_view output, void* target, const reflect::TypeInfo* type);
template <class T>
Result<void> parseResponse(std::string_view output, T& target) {
  return parseResponseValue(output, &target, reflect::TypeOf<T>());
}

// The item's fields as indented JSON, string values that hold a JSON object
// replaced by that object.
Result<std::string> handleSecureNoteJsonDisplay(std::vector<OnePassItemField>& fields);

// Stores value under label, or "label (n)" for the first free n up to 99;
// the label used.
Result<std::string> saveCustomLabel(AnyMap& values, const std::string& label, Any value);

// The mock's item count (10000 unless changed).
extern int64_t MockItemCount;

class OnePassCliClientMock final : public OnePassClientMock {
 public:
  Result<OnePassItem> GetItem(std::string_view itemId, std::string_view vaultId) override;
  Result<std::vector<std::string>> GetListVaults(const std::vector<std::string>& names) override;
  Result<Vault> GetVault(std::string_view name) override;
  Result<std::vector<OnePassItemSummary>> ListItems(std::string_view vaultId) override;
  Result<std::vector<Vault>> ListVaults() override;
  Result<void> LogOut() override;
  Result<std::string> Login(std::string_view address, std::string_view email, std::string_view secretKey,
                            std::string_view password) override;
};

}  // namespace morvelin::op

// The type descriptions of these records are compiled once, in onepass.cpp;
// every other unit calls them.
#define MORVELIN_REMOTE_OP_ONEPASS_RECORDS(X) \
  X(morvelin::op::Vault)                      \
  X(morvelin::op::VaultRef)                   \
  X(morvelin::op::ItemURL)                    \
  X(morvelin::op::ItemSection)                \
  X(morvelin::op::ItemFile)                   \
  X(morvelin::op::FieldRecipe)                \
  X(morvelin::op::OnePassPasswordDetails)     \
  X(morvelin::op::OnePassItemField)           \
  X(morvelin::op::ItemHead)                   \
  X(morvelin::op::OnePassItem)                \
  X(morvelin::op::ItemSummaryField)           \
  X(morvelin::op::OnePassItemSummary)
MORVELIN_REMOTE_OP_ONEPASS_RECORDS(MORVELIN_REFLECT_EXTERN)
