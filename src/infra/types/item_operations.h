// Inputs and replies of the generic operations on items and folders:
// listing, counting, reading by id, create, update, delete, state, moving,
// locking, tags, folders, permissions, item-target associations and sharing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "core/json.h"
#include "core/paged_list.h"
#include "infra/types/item_general_info.h"
#include "infra/types/items.h"
#include "infra/types/locking.h"
#include "infra/types/roles.h"
#include "infra/types/rule_assigner.h"
#include "infra/types/secret_sync.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// What a move concerns: "item", "auth_method" or "role".
struct ObjectType : TextType {
  using TextType::TextType;
};
// How an item is shared: "email" or "token".
struct ShareType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

// Both text types are handed to the macro outside the namespace, hence the qualified names, and
// ahead of MoveObjectsInput and the share records that hold them as fields.
MORVELIN_TEXT_TYPE(morvelin::types::ObjectType)
MORVELIN_TEXT_TYPE(morvelin::types::ShareType)

namespace morvelin::types {

// Holds both the request and local controls for whoever runs the listing. ReplyBudget, ItemPages
// and TakeItemsPage are missing from Reflect on purpose, so they never become part of the request.
// The two pointers are borrowed: this record does not free them, a copy of it shares the same
// budget and page list, and the objects have to outlive the listing.
struct ListItemsInput {
  std::vector<ItemType> ItemTypes;
  std::vector<ItemSubType> ItemSubTypes;
  std::string Filter;
  std::string Tag;
  int64_t NextRotationDate = 0;
  int64_t GatewayID = 0;
  int64_t ModifiedAfterDate = 0;
  std::string PaginationToken;
  // The types:: prefix is needed because the member bears the name of its type; without it the
  // name would change its meaning inside the class. Fields named otherwise, such as Accessibility
  // in the folder records, do without it.
  types::ItemAccessibility ItemAccessibility;
  bool BasicData = false;
  bool TvxOnly = false;
  bool KvtOnly = false;
  bool PmOnly = false;
  std::string FilterByUrl;
  int64_t ItemsPerPage = 0;
  std::string MultiFieldFilter;
  std::string InternalUse;
  bool WithPagination = false;
  bool WithQJNSyncDetails = false;
  bool WithCertificateOverview = false;
  bool WithIssuerOverview = false;
  bool WithItemMetadata = false;
  bool IsKmipOperation = false;
  // What decoding the reply may hold (no part of the request): a listing
  // that joins pages decodes each within what it has left. None: no bound.
  json::DecodeBudget* ReplyBudget = nullptr;
  // Where a listing that joins pages leaves each page's items as it came
  // (no part of the request), the output's Items then left empty: a caller
  // that only prints them holds every record once. None: in Items.
  PagedList<Item>* ItemPages = nullptr;
  // Where a listing that joins pages hands each page's items as the page
  // comes, to be done with there (no part of the request): they are then
  // kept neither in ItemPages nor in Items, and an error it returns ends the
  // listing with that error. None: kept.
  std::function<Result<void>(std::vector<Item>&)> TakeItemsPage;
  // The order and the tags here fix the JSON form. A member added above is not sent until it is
  // listed here as well.
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemTypes, R"(json:"item_types")");
    MV_FIELD(ItemSubTypes, R"(json:"item_sub_types")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(Tag, R"(json:"tag")");
    // The rotation, gateway and modification filters have hyphenated keys while the others use
    // underscores. The keys are a contract with the receiver, so they must not be made uniform.
    MV_FIELD(NextRotationDate, R"(json:"rotation-date")");
    MV_FIELD(GatewayID, R"(json:"gateway-id")");
    MV_FIELD(ModifiedAfterDate, R"(json:"modified-after-date")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(BasicData, R"(json:"basic_data")");
    // The key is shorter than the field name, as it is for KvtOnly, whereas PmOnly keeps its
    // suffix. CountItemsInput sends its own TvxOnly as "tvx_only", so the tags cannot be copied
    // from one record to the other.
    MV_FIELD(TvxOnly, R"(json:"tvx")");
    MV_FIELD(KvtOnly, R"(json:"kvt")");
    MV_FIELD(PmOnly, R"(json:"pm_only")");
    MV_FIELD(FilterByUrl, R"(json:"url")");
    // With omitempty a page size of 0 is left out of the request, so the receiver sees no size
    // instead of a size of zero. A GatewayID of 0, which lacks the option, is written as 0.
    MV_FIELD(ItemsPerPage, R"(json:"items_per_page,omitempty")");
    MV_FIELD(MultiFieldFilter, R"(json:"multi_field_filter")");
    // An empty tag gives no key of its own; under the Go tag convention that these strings follow,
    // the field name then serves as the key, here "InternalUse". Renaming such a member therefore
    // changes the JSON.
    MV_FIELD(InternalUse, "");
    MV_FIELD(WithPagination, "");
    MV_FIELD(WithQJNSyncDetails, "");
    MV_FIELD(WithCertificateOverview, "");
    MV_FIELD(WithIssuerOverview, "");
    MV_FIELD(WithItemMetadata, "");
    // The "-" tag keeps the flag out of the JSON while the field remains in the type description,
    // unlike the three controls above, which are absent from both.
    MV_FIELD(IsKmipOperation, R"(json:"-")");
  }
};

// Items is empty when the caller chose ItemPages or TakeItemsPage, so an empty list alone does not
// prove that nothing matched.
struct ListItemsOutput {
  std::vector<Item> Items;
  std::string NextPage;
  bool HasNext = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Items, R"(json:"items")");
    MV_FIELD(NextPage, R"(json:"next_page")");
    // Written only when true, while next_page is written even when empty. A reply without has_next
    // leaves the flag at its default, false.
    MV_FIELD(HasNext, R"(json:"has_next,omitempty")");
  }
};

// Much like ListItemsInput but bound to a path: it adds folders, the current-folder switch and an
// order, and has no rotation date, InternalUse or KMIP flag. The listing inputs share no base, so
// a filter meant for all of them has to be added to each one, both as a member and in Reflect.
struct ListItemsInPathInput {
  std::string Path;
  std::vector<ItemType> ItemTypes;
  std::vector<ItemSubType> ItemSubTypes;
  bool IncludesFolders = false;
  std::string Filter;
  std::string Tag;
  std::string PaginationToken;
  types::ItemAccessibility ItemAccessibility;
  bool BasicData = false;
  bool TvxOnly = false;
  bool KvtOnly = false;
  bool PmOnly = false;
  int64_t ItemsPerPage = 0;
  std::string FilterByUrl;
  std::string MultiFieldFilter;
  bool CurrentFolder = false;
  int64_t GatewayID = 0;
  int64_t ModifiedAfterDate = 0;
  bool WithPagination = false;
  std::string OrderBy;
  // What decoding the reply may hold (no part of the request), as for
  // ListItemsInput.
  json::DecodeBudget* ReplyBudget = nullptr;
  // Where a joined listing leaves its items, or hands each page's, as for
  // ListItemsInput.
  PagedList<Item>* ItemPages = nullptr;
  // The page is passed by mutable reference, so the callback may move items out instead of copying
  // them. An empty std::function means that none was given; calling it would throw, so it has to
  // be tested first.
  std::function<Result<void>(std::vector<Item>&)> TakeItemsPage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(ItemTypes, R"(json:"item_types")");
    MV_FIELD(ItemSubTypes, R"(json:"item_sub_types")");
    MV_FIELD(IncludesFolders, R"(json:"includes_folders")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(Tag, R"(json:"tag")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(BasicData, R"(json:"basic_data")");
    MV_FIELD(TvxOnly, R"(json:"tvx")");
    MV_FIELD(KvtOnly, R"(json:"kvt")");
    MV_FIELD(PmOnly, R"(json:"pm_only")");
    MV_FIELD(ItemsPerPage, R"(json:"items_per_page,omitempty")");
    MV_FIELD(FilterByUrl, R"(json:"url")");
    MV_FIELD(MultiFieldFilter, R"(json:"multi_field_filter")");
    MV_FIELD(CurrentFolder, R"(json:"current_folder")");
    MV_FIELD(GatewayID, R"(json:"gateway-id")");
    MV_FIELD(ModifiedAfterDate, R"(json:"modified-after-date")");
    MV_FIELD(WithPagination, "");
    MV_FIELD(OrderBy, R"(json:"order_by")");
  }
};

// Starts from a numeric ItemId where ListItemsInPathInput has Path. It has no decode budget, page
// list or page callback, and neither CurrentFolder nor WithPagination, so code that joins pages
// through those controls cannot take this input unchanged.
struct ListItemsInPathByIdInput {
  int64_t ItemId = 0;
  std::vector<ItemType> ItemTypes;
  std::vector<ItemSubType> ItemSubTypes;
  bool IncludesFolders = false;
  std::string Filter;
  std::string Tag;
  std::string PaginationToken;
  types::ItemAccessibility ItemAccessibility;
  bool BasicData = false;
  bool TvxOnly = false;
  bool KvtOnly = false;
  bool PmOnly = false;
  int64_t ItemsPerPage = 0;
  std::string FilterByUrl;
  std::string MultiFieldFilter;
  int64_t GatewayID = 0;
  int64_t ModifiedAfterDate = 0;
  std::string OrderBy;
  // The keys shared with ListItemsInPathInput are spelled the same, including the hyphenated
  // gateway and date filters; a change to one of them belongs in both records.
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(ItemTypes, R"(json:"item_types")");
    MV_FIELD(ItemSubTypes, R"(json:"item_sub_types")");
    MV_FIELD(IncludesFolders, R"(json:"includes_folders")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(Tag, R"(json:"tag")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(BasicData, R"(json:"basic_data")");
    MV_FIELD(TvxOnly, R"(json:"tvx")");
    MV_FIELD(KvtOnly, R"(json:"kvt")");
    MV_FIELD(PmOnly, R"(json:"pm_only")");
    MV_FIELD(ItemsPerPage, R"(json:"items_per_page,omitempty")");
    MV_FIELD(FilterByUrl, R"(json:"url")");
    MV_FIELD(MultiFieldFilter, R"(json:"multi_field_filter")");
    MV_FIELD(GatewayID, R"(json:"gateway-id")");
    MV_FIELD(ModifiedAfterDate, R"(json:"modified-after-date")");
    MV_FIELD(OrderBy, R"(json:"order_by")");
  }
};

// A listing at a path, its items held in an `ItemList`: a vector, or the
// pages they came in where a joined listing is printed from them.
template <class ItemList>
struct ItemsInPathListing {
  // The container is the only thing that varies. Reflect is written once for every ItemList, so a
  // listing printed from pages uses the same keys in the same order as one held in a vector.
  ItemList Items;
  std::vector<std::string> Folders;
  std::string NextPage;
  bool HasNext = false;
  void Reflect(reflect::DeferredFields auto& f) {
    // Each of the four fields is omitted when empty, so in the vector form a listing that found
    // nothing is written as {}. ListItemsOutput differs: it writes "items" and "next_page"
    // regardless.
    MV_FIELD(Items, R"(json:"items,omitempty")");
    MV_FIELD(Folders, R"(json:"folders,omitempty")");
    MV_FIELD(NextPage, R"(json:"next_page,omitempty")");
    MV_FIELD(HasNext, R"(json:"has_next,omitempty")");
  }
};
// Inherits the fields and Reflect of the vector form and adds nothing. It is a distinct type, not
// an alias, and it is the form named in the record list at the end; a listing over another
// ItemList is not covered by that list.
struct ListItemsInPathOutput : ItemsInPathListing<std::vector<Item>> {};

struct CountItemsInput {
  std::vector<ItemType> ItemTypes;
  bool TvxOnly = false;
  std::string InternalUse;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemTypes, R"(json:"item_types")");
    // The key is "tvx_only" here, but "tvx" in the listing inputs.
    MV_FIELD(TvxOnly, R"(json:"tvx_only")");
    MV_FIELD(InternalUse, "");
  }
};

struct CountItemsOutput {
  int64_t Count = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Count, R"(json:"count")"); }
};

struct GetItemsByIdsInput {
  std::vector<int64_t> Ids;
  types::ItemAccessibility ItemAccessibility;
  bool BasicData = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Ids, R"(json:"ids")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(BasicData, R"(json:"basic_data")");
  }
};

// There is no field for ids that yielded no item. A caller that needs to know compares Items with
// the Ids it sent.
struct GetItemsOutput {
  std::vector<Item> Items;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Items, R"(json:"items")"); }
};

// The identity on whose behalf a gateway acts.
struct OnBehalfIdentity {
  // Neither field has a tag, so the member names themselves are the keys; the same holds where
  // this record is embedded.
  std::string OnBehalfAccessID;
  std::string OnBehalfUniqueID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(OnBehalfAccessID, "");
    MV_FIELD(OnBehalfUniqueID, "");
  }
};

// Names both ends of the association by name, not by id. It can be used alone or carried inside
// CreateItemInput as TargetAssoc.
struct CreateTargetItemAssocInput {
  std::string TargetName;
  std::string ItemName;
  std::map<std::string, std::string> Attributes;
  types::OnBehalfIdentity OnBehalfIdentity;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetName, "");
    MV_FIELD(ItemName, "");
    MV_FIELD(Attributes, "");
    // Embedded, not nested: as with Go embedding, OnBehalfAccessID and OnBehalfUniqueID stand
    // beside TargetName in the output instead of under a key of their own. A new field here must
    // not reuse either name.
    MV_EMBED(OnBehalfIdentity);
  }
};

struct CreateTargetItemAssocOutput {
  std::string AssociationID;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AssociationID, R"(json:"assoc_id")"); }
};

// The association id alone selects what is deleted; neither the target nor the item name is
// repeated. A caller that means to undo an association therefore has to keep the AssociationID
// from CreateTargetItemAssocOutput.
struct DeleteTargetItemAssocInput {
  std::string AssociationID;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AssociationID, ""); }
};

// None of the tags names a key, so each member name doubles as its key and cannot be renamed
// freely.
struct CreateItemInput {
  std::string Name;
  types::ItemType ItemType;
  ItemSubType SubType;
  std::string Metadata;
  std::string ProtectionKey;
  std::vector<std::string> Tags;
  int64_t Size = 0;
  int64_t SplitLevel = 0;
  std::string CustomerFragmentID;
  // std::optional needs the complete body type, and item_general_info.h only declares it forward,
  // so items.h must stay included above.
  std::optional<SetItemRequestBodyParams> Body;
  types::ItemAccessibility ItemAccessibility;
  // Has three states: unset says nothing about protection, while false is an explicit choice.
  // Testing the optional itself asks only whether a choice was made.
  std::optional<bool> ItemProtected;
  std::string IdempotencyKey;
  // Unset when the new item is not to be tied to a target; an empty association record would be a
  // different request.
  std::optional<CreateTargetItemAssocInput> TargetAssoc;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(ItemType, "");
    MV_FIELD(SubType, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(ProtectionKey, "");
    MV_FIELD(Tags, "");
    MV_FIELD(Size, "");
    MV_FIELD(SplitLevel, "");
    MV_FIELD(CustomerFragmentID, "");
    MV_FIELD(Body, "");
    MV_FIELD(ItemAccessibility, "");
    MV_FIELD(ItemProtected, "");
    MV_FIELD(IdempotencyKey, "");
    MV_FIELD(TargetAssoc, "");
    MV_FIELD(ItemCustomFieldsDetails, "");
  }
};

// The two id keys are hyphenated here, while DeleteItemOutput uses "item_id". FileUpload is
// present only when the reply brings upload instructions, so test it before use.
struct CreateItemOutput {
  int64_t ItemId = 0;
  std::string DisplayId;
  std::optional<FileUploadInstructions> FileUpload;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item-id")");
    MV_FIELD(DisplayId, R"(json:"display-id")");
    MV_FIELD(FileUpload, R"(json:"file_upload,omitempty")");
  }
};

// Describes changes, not the full new state of the item. NewName is separate from Name, so the
// current name can still identify the item while it is being renamed.
struct UpdateItemInput {
  int64_t ItemID = 0;
  std::string Name;
  std::string NewName;
  std::string Metadata;
  std::string ProtectionKey;
  // Tags are given as differences: to go from {a, b} to {b, c}, AddTags holds c and RemoveTags
  // holds a, and b appears in neither. The record itself does not rule out a tag that stands in
  // both lists.
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::optional<bool> ItemProtected;
  // ItemGeneralInfo merges a body of this type into its stored details, where absent parts, and an
  // empty DisplayMetadata, leave the stored value as it is.
  std::optional<SetItemRequestBodyParams> Body;
  types::ItemAccessibility ItemAccessibility;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  std::string InternalUse;
  bool IsKmipOperation = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemID, "");
    MV_FIELD(Name, "");
    MV_FIELD(NewName, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(ProtectionKey, "");
    MV_FIELD(AddTags, "");
    MV_FIELD(RemoveTags, "");
    MV_FIELD(ItemProtected, "");
    MV_FIELD(Body, "");
    MV_FIELD(ItemAccessibility, "");
    MV_FIELD(ItemCustomFieldsDetails, "");
    MV_FIELD(InternalUse, "");
    MV_FIELD(IsKmipOperation, R"(json:"-")");
  }
};

// Without upload instructions the reply is written as {}, so an empty object is an ordinary answer
// and not a sign of failure.
struct UpdateItemOutput {
  std::optional<FileUploadInstructions> FileUpload;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(FileUpload, R"(json:"file_upload,omitempty")"); }
};

// Apart from the name, the serialised fields are omitted when empty. A Version or DeleteInDays of
// 0 is thus not sent as 0 but left out, and a false flag looks the same as one never set.
struct DeleteItemInput {
  std::string Name;
  int32_t Version = 0;
  int64_t DeleteInDays = 0;
  bool DeleteImmediately = false;
  types::ItemAccessibility ItemAccessibility;
  bool DeletedInProvider = false;
  bool ForceDeleteInMorvelin = false;
  bool IsKmipOperation = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
    MV_FIELD(DeleteInDays, R"(json:"delete_in_days,omitempty")");
    MV_FIELD(DeleteImmediately, R"(json:"delete_immediately,omitempty")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility,omitempty")");
    MV_FIELD(DeletedInProvider, R"(json:"deleted_in_provider,omitempty")");
    MV_FIELD(ForceDeleteInMorvelin, R"(json:"force_delete_in_provider,omitempty")");
    MV_FIELD(IsKmipOperation, R"(json:"-")");
  }
};

struct DeleteItemOutput {
  std::string ItemName;
  // Optional, so a reply that names no version is distinct from one that names version 0.
  // DeletionDate is likewise unset when the reply gives no date, which spares callers a test for a
  // zero time.
  std::optional<int32_t> VersionDeleted;
  std::optional<Time> DeletionDate;
  int64_t ItemID = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(VersionDeleted, R"(json:"version_deleted,omitempty")");
    MV_FIELD(DeletionDate, R"(json:"deletion_date,omitempty")");
    MV_FIELD(ItemID, R"(json:"item_id,omitempty")");
  }
};

// The matching output is an empty record, so the reply does not tell which items were removed or
// how many. A caller that needs this has to list the path beforehand.
struct DeleteItemsInPathInput {
  std::string Path;
  types::ItemAccessibility ItemAccessibility;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
  }
};

// Sets one state on one item and version per request, and its reply is empty. The KMIP flag is the
// only field kept out of the JSON.
struct SetItemStateInput {
  std::string ItemName;
  int32_t ItemVersion = 0;
  types::ItemState ItemState;
  bool IsKmipOperation = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, "");
    MV_FIELD(ItemVersion, "");
    MV_FIELD(ItemState, "");
    MV_FIELD(IsKmipOperation, R"(json:"-")");
  }
};

// One ObjectsType applies to the whole request, so moving items and roles from the same path takes
// two requests.
struct MoveObjectsInput {
  ObjectType ObjectsType;
  std::string SourcePath;
  std::string TargetPath;
  types::ItemAccessibility ItemAccessibility;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ObjectsType, R"(json:"objects_type")");
    MV_FIELD(SourcePath, R"(json:"source_path")");
    MV_FIELD(TargetPath, R"(json:"target_path")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
  }
};

// A move can succeed in part, so both counts may be non-zero in one reply. Zero counts and empty
// texts are omitted: five moved and none failed is written as {"moved_count":5}, and a missing
// failed_count reads as 0. FailedCount and Error belong to the reply, so look at them even when
// the call itself returned a reply.
struct MoveObjectsOutput {
  int64_t MovedCount = 0;
  int64_t FailedCount = 0;
  std::string Error;
  std::string Message;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MovedCount, R"(json:"moved_count,omitempty")");
    MV_FIELD(FailedCount, R"(json:"failed_count,omitempty")");
    MV_FIELD(Error, R"(json:"error,omitempty")");
    MV_FIELD(Message, R"(json:"message,omitempty")");
  }
};

// The common part of the two target inputs, which embed it. The item inputs declare Name directly,
// so a field added here reaches targets only.
struct LockInputBase {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Name, R"(json:"name")"); }
};

struct LockItemInput {
  std::string Name;
  int64_t LockTTL = 0;
  std::string Actions;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    // Hyphenated here and in LockTargetInput, whereas ItemGeneralInfo stores its own TTL under
    // "lock_ttl". There is no omitempty, so a TTL of 0 is sent as 0.
    MV_FIELD(LockTTL, R"(json:"lock-ttl")");
    MV_FIELD(Actions, R"(json:"actions")");
  }
};

// Embedding puts "name" at the top level, so the JSON has the same three keys as LockItemInput
// although the C++ access differs: LockInputBase.Name here, Name there.
struct LockTargetInput {
  types::LockInputBase LockInputBase;
  int64_t LockTTL = 0;
  std::string Actions;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(LockInputBase);
    MV_FIELD(LockTTL, R"(json:"lock-ttl")");
    MV_FIELD(Actions, R"(json:"actions")");
  }
};

struct UnlockItemInput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Name, R"(json:"name")"); }
};

// As in LockTargetInput, the embedded base yields a flat object whose only key is "name", the same
// form as UnlockItemInput.
struct UnlockTargetInput {
  types::LockInputBase LockInputBase;
  void Reflect(reflect::DeferredFields auto& f) { MV_EMBED(LockInputBase); }
};

// Has the same fields and keys as DeleteTagsInput, but they are separate types, so one operation's
// input cannot be passed for the other. Both replies are empty; use GetTagsInput to learn the
// resulting tags.
struct CreateTagsInput {
  std::string ItemName;
  std::vector<std::string> Tags;
  types::ItemAccessibility ItemAccessibility;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(Tags, R"(json:"tags")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
  }
};

struct DeleteTagsInput {
  std::string ItemName;
  std::vector<std::string> Tags;
  types::ItemAccessibility ItemAccessibility;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(Tags, R"(json:"tags")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
  }
};

struct GetTagsInput {
  std::string ItemName;
  types::ItemAccessibility ItemAccessibility;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
  }
};

struct GetTagsOutput {
  std::vector<std::string> Tags;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Tags, R"(json:"tags")"); }
};

// The fields are all omitted when empty, so the JSON holds only what was filled in.
struct CreateFolderInput {
  std::string FolderName;
  ItemAccessibility Accessibility;
  std::string Metadata;
  std::vector<std::string> Tags;
  // Unset is omitted, whereas an explicit false is still sent: under the Go rules omitempty drops
  // an absent pointer, not the value it points to.
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(FolderName, R"(json:"folder_name,omitempty")");
    MV_FIELD(Accessibility, R"(json:"accessibility,omitempty")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(Tags, R"(json:"tags,omitempty")");
    MV_FIELD(DeleteProtection, R"(json:"delete_protection,omitempty")");
  }
};

struct CreateFolderOutput {
  int64_t FolderID = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(FolderID, R"(json:"folder_id")"); }
};

// The folder can be named by id or by name. The one left at 0 or empty is omitted, so FolderID 7
// with an empty name sends "folder_id":7 and no "folder_name" key.
struct GetFolderInput {
  int64_t FolderID = 0;
  std::string FolderName;
  ItemAccessibility Accessibility;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(FolderID, R"(json:"folder_id,omitempty")");
    MV_FIELD(FolderName, R"(json:"folder_name,omitempty")");
    MV_FIELD(Accessibility, R"(json:"accessibility,omitempty")");
  }
};

// Empty fields are omitted here too, so a missing "tags" or "metadata" key means empty, not an
// error.
struct GetFolderOutput {
  int64_t FolderID = 0;
  std::string FolderName;
  ItemAccessibility Accessibility;
  std::string Metadata;
  std::vector<std::string> Tags;
  std::optional<bool> DeleteProtection;
  std::vector<FolderQJNSyncConfig> QJNSyncConfigs;
  types::ObjStatInfo ObjStatInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(FolderID, R"(json:"folder_id,omitempty")");
    MV_FIELD(FolderName, R"(json:"folder_name,omitempty")");
    MV_FIELD(Accessibility, R"(json:"accessibility,omitempty")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(Tags, R"(json:"tags,omitempty")");
    MV_FIELD(DeleteProtection, R"(json:"delete_protection,omitempty")");
    MV_FIELD(QJNSyncConfigs, R"(json:"qjn_sync_configs,omitempty")");
    // The fields of ObjStatInfo appear beside the folder's own keys, so a key added above must not
    // clash with one of them.
    MV_EMBED(ObjStatInfo);
  }
};

struct ListFoldersInput {
  types::ItemAccessibility ItemAccessibility;
  int64_t ItemsPerPage = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(ItemsPerPage, R"(json:"items_per_page,omitempty")");
  }
};

// The folders come as plain strings without ids. GetFolderInput also accepts a FolderName, so no
// id is needed to look one up.
struct ListFoldersOutput {
  std::vector<std::string> Folders;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Folders, R"(json:"folders,omitempty")"); }
};

// Tags change by difference, as in UpdateItemInput, but there is no field for a new name. An empty
// Metadata is omitted, so it is not sent as an empty value.
struct UpdateFolderInput {
  int64_t FolderID = 0;
  std::string FolderName;
  ItemAccessibility Accessibility;
  std::string Metadata;
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(FolderID, R"(json:"folder_id,omitempty")");
    MV_FIELD(FolderName, R"(json:"folder_name,omitempty")");
    MV_FIELD(Accessibility, R"(json:"accessibility,omitempty")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(AddTags, R"(json:"add_tags,omitempty")");
    MV_FIELD(RemoveTags, R"(json:"remove_tags,omitempty")");
    MV_FIELD(DeleteProtection, R"(json:"delete_protection,omitempty")");
  }
};

// There is neither a folder id nor a path here: the two identifiers take their place, and both
// keys are written even when empty.
struct DeletePersonalFolderByAdminInput {
  std::string UniqueIdentifier;
  std::string AccessId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier")");
    MV_FIELD(AccessId, R"(json:"access_id")");
  }
};

// Path and Id are both written even when empty, so the receiver sees an empty string for the one
// that was not filled in.
struct DescribePermissionsInput {
  std::string Path;
  PathRuleType Type;
  types::ItemAccessibility ItemAccessibility;
  std::string Id;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(Id, R"(json:"id")");
  }
};

struct DescribePermissionsOutput {
  // The list can be passed straight to HasRead, HasUpdate and the other helpers, which look for
  // exact names such as "read".
  types::ClientPermissions ClientPermissions;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClientPermissions, R"(json:"client_permissions")");
  }
};

// One ShareType covers the whole batch, while lifetime, allowed accesses and permissions are set
// for each item in ItemToShare. Sharing some items by email and others by token takes two
// requests.
struct CreateShareItemsInput {
  std::vector<ItemToShare> Items;
  types::ShareType ShareType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Items, R"(json:"items")");
    MV_FIELD(ShareType, R"(json:"share_type,omitempty")");
  }
};

// Despite the singular name it takes a list. Its entries carry emails and accessibility but no
// permissions, so a request cannot withdraw a single permission, only name the people whose share
// ends.
struct ItemToStopShareInput {
  std::vector<ItemToStopShare> Items;
  types::ShareType ShareType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Items, R"(json:"items")");
    MV_FIELD(ShareType, R"(json:"share_type,omitempty")");
  }
};

struct AuthenticateShareEmailInput {
  std::string ClientEmail;
  std::string EncryptedAccount;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClientEmail, R"(json:"client_email")");
    MV_FIELD(EncryptedAccount, R"(json:"encrypted_account")");
  }
};

// A record of an object's use.
struct ObjectUsageInfo {
  types::ObjectDetails ObjectDetails;
  std::string AccountId;
  Time UsageTime;
  void Reflect(reflect::DeferredFields auto& f) {
    // Embedded, so the object's own fields stand at the same level as AccountId and UsageTime, and
    // a field added here must not reuse one of their names.
    MV_EMBED(ObjectDetails);
    MV_FIELD(AccountId, "");
    MV_FIELD(UsageTime, "");
  }
};

// Replies that carry no data. Each operation still has a type of its own, so a field can be added
// to one reply later without touching the others. These names are not in the record list below.
MORVELIN_EMPTY_RECORD(LockItemOutput)
MORVELIN_EMPTY_RECORD(UnlockItemOutput)
MORVELIN_EMPTY_RECORD(LockTargetOutput)
MORVELIN_EMPTY_RECORD(UnlockTargetOutput)
MORVELIN_EMPTY_RECORD(SetItemStateOutput)
MORVELIN_EMPTY_RECORD(DeleteItemsInPathOutput)
MORVELIN_EMPTY_RECORD(DeletePersonalFolderByAdminOutput)
MORVELIN_EMPTY_RECORD(UpdateFolderOutput)
MORVELIN_EMPTY_RECORD(CreateTagsOutput)
MORVELIN_EMPTY_RECORD(DeleteTagsOutput)

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in item_operations_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_ITEM_OPERATIONS_RECORDS(X)      \
  X(morvelin::types::ListItemsInput)                   \
  X(morvelin::types::ListItemsOutput)                  \
  X(morvelin::types::ListItemsInPathInput)             \
  X(morvelin::types::ListItemsInPathByIdInput)         \
  X(morvelin::types::ListItemsInPathOutput)            \
  X(morvelin::types::CountItemsInput)                  \
  X(morvelin::types::CountItemsOutput)                 \
  X(morvelin::types::GetItemsByIdsInput)               \
  X(morvelin::types::GetItemsOutput)                   \
  X(morvelin::types::OnBehalfIdentity)                 \
  X(morvelin::types::CreateTargetItemAssocInput)       \
  X(morvelin::types::CreateTargetItemAssocOutput)      \
  X(morvelin::types::DeleteTargetItemAssocInput)       \
  X(morvelin::types::CreateItemInput)                  \
  X(morvelin::types::CreateItemOutput)                 \
  X(morvelin::types::UpdateItemInput)                  \
  X(morvelin::types::UpdateItemOutput)                 \
  X(morvelin::types::DeleteItemInput)                  \
  X(morvelin::types::DeleteItemOutput)                 \
  X(morvelin::types::DeleteItemsInPathInput)           \
  X(morvelin::types::SetItemStateInput)                \
  X(morvelin::types::MoveObjectsInput)                 \
  X(morvelin::types::MoveObjectsOutput)                \
  X(morvelin::types::LockInputBase)                    \
  X(morvelin::types::LockItemInput)                    \
  X(morvelin::types::LockTargetInput)                  \
  X(morvelin::types::UnlockItemInput)                  \
  X(morvelin::types::UnlockTargetInput)                \
  X(morvelin::types::CreateTagsInput)                  \
  X(morvelin::types::DeleteTagsInput)                  \
  X(morvelin::types::GetTagsInput)                     \
  X(morvelin::types::GetTagsOutput)                    \
  X(morvelin::types::CreateFolderInput)                \
  X(morvelin::types::CreateFolderOutput)               \
  X(morvelin::types::GetFolderInput)                   \
  X(morvelin::types::GetFolderOutput)                  \
  X(morvelin::types::ListFoldersInput)                 \
  X(morvelin::types::ListFoldersOutput)                \
  X(morvelin::types::UpdateFolderInput)                \
  X(morvelin::types::DeletePersonalFolderByAdminInput) \
  X(morvelin::types::DescribePermissionsInput)         \
  X(morvelin::types::DescribePermissionsOutput)        \
  X(morvelin::types::CreateShareItemsInput)            \
  X(morvelin::types::ItemToStopShareInput)             \
  X(morvelin::types::AuthenticateShareEmailInput)      \
  X(morvelin::types::ObjectUsageInfo)
// The expansion stands outside the namespace, hence the qualified names in the list. A record with
// its own Reflect added to this header belongs in the list as well; the list is the single place
// that names them.
MORVELIN_TYPES_ITEM_OPERATIONS_RECORDS(MORVELIN_REFLECT_EXTERN)
