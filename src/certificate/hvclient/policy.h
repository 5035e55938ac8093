// The validation policy of a certificate authority's account: for every part
// of a certificate request whether it may, must or must not be given, in
// which format and how often. Read from the CA's JSON; four lists are JSON
// objects keyed by dotted object identifier, and the enumerations are
// upper-case names read without regard to case.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::certificate::hvclient {

// An object identifier: its integer arcs in order.
using OID = std::vector<int64_t>;

// "1.2.840" with blanks trimmed at both ends; each part a signed decimal
// integer (the integer reader's error otherwise). No check on arcs or range.
Result<OID> StringToOID(std::string_view text);
// The arcs joined by ".".
std::string OIDString(const OID& oid);

namespace detail {
// Describes one enumeration for the three shared functions below. A value is a position counted
// from 1, so adding a name at the end keeps existing numbers, while inserting or reordering shifts
// them. The JSON holds names, so such a shift affects code that compares numbers, not stored text.
struct EnumTable {
  std::string_view label;     // "presence", as in "invalid presence value: 0"
  std::string_view fallback;  // String of a value outside the table
  // Sized for the longest table; shorter ones leave the remaining slots empty.
  std::array<std::string_view, 6> names;
  // Number of filled slots, to be kept in step with names. It bounds both range check and search:
  // without it, an empty JSON string would match an unfilled slot.
  int count;
};
// Value 1 is IA5STRING and value 6 is NIL. NIL is a real entry of the table, distinct from 0,
// which means that nothing was set.
inline constexpr EnumTable kValueType{"value_type", "UNKNOWN VALUE_TYPE VALUE",
                                     {"IA5STRING", "PRINTABLESTRING", "UTF8STRING", "INTEGER", "DER", "NIL"}, 6};
// The test's expected value 3 for the public key signature reads as FORBIDDEN here.
inline constexpr EnumTable kPresence{"presence", "UNKNOWN PRESENCE VALUE",
                                    {"OPTIONAL", "REQUIRED", "FORBIDDEN", "STATIC"}, 4};
inline constexpr EnumTable kKeyType{"key type", "UNKNOWN KEY TYPE VALUE", {"RSA", "ECDSA"}, 2};
inline constexpr EnumTable kKeyFormat{"key format", "UNKNOWN KEY FORMAT VALUE", {"PKCS8", "PKCS10"}, 2};
// Three named states plus 0 for unset: STATIC_FALSE is value 3, so a fixed "false" stays distinct
// from no entry at all.
inline constexpr EnumTable kOptionalStaticPresence{"optional static presence",
                                                  "UNKNOWN OPTIONAL STATIC PRESENCE VALUE",
                                                  {"OPTIONAL", "STATIC_TRUE", "STATIC_FALSE"}, 3};

Result<std::string> MarshalEnum(const EnumTable& table, int64_t value);
// Expects a JSON string, quotes included, and returns the position: "required" in any letter case
// gives 2 with the presence table.
Result<int64_t> UnmarshalEnum(const EnumTable& table, std::string_view json);
// Cannot fail: a value outside the table yields the fallback text, where MarshalEnum returns an
// error.
std::string EnumString(const EnumTable& table, int64_t value);
}  // namespace detail

// 0 is "not set"; 1 to the table's size are the names. A value outside the
// table cannot be written.
template <const detail::EnumTable& Table>
struct Enumeration {
  // Public and unchecked, so code can store a number outside the table; that shows up when it is
  // written.
  int64_t value = 0;

  std::string String() const { return detail::EnumString(Table, value); }
  std::string GoString() const { return String(); }
  Result<std::string> MarshalJSON() const { return detail::MarshalEnum(Table, value); }
  Result<void> UnmarshalJSON(std::string_view json) {
    // The lookup goes into a temporary first, so an unknown name returns its error and leaves the
    // old value untouched.
    MORVELIN_TRY(v, detail::UnmarshalEnum(Table, json));
    value = v;
    return {};
  }
  // True for 0 alone. A number such as 99 is outside the table but still counts as set.
  bool IsZero() const { return value == 0; }
  // Both sides must use the same table: each table makes its own type, so a key type cannot be
  // compared with a presence by accident.
  friend bool operator==(const Enumeration&, const Enumeration&) = default;
};

using ValueType = Enumeration<detail::kValueType>;
using Presence = Enumeration<detail::kPresence>;
using KeyType = Enumeration<detail::kKeyType>;
using KeyFormat = Enumeration<detail::kKeyFormat>;
using OptionalStaticPresence = Enumeration<detail::kOptionalStaticPresence>;

// Limits held as plain integers. They have no presence of their own, so an explicit 0 and a member
// left at its default look the same; whether the whole group was given is told by the optional in
// Policy.
struct ValidityPolicy {
  int64_t SecondsMin = 0, SecondsMax = 0, NotBeforeNegativeSkew = 0, NotBeforePositiveSkew = 0, IssuerExpiry = 0;
  // Hands the visitor each field by reference, with its name and JSON tag. The structs below
  // follow the same pattern: a new member must be listed in Reflect to take part in the JSON,
  // while the defaulted comparison includes it by itself.
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecondsMin", SecondsMin, R"(json:"secondsmin")");
    f("SecondsMax", SecondsMax, R"(json:"secondsmax")");
    f("NotBeforeNegativeSkew", NotBeforeNegativeSkew, R"(json:"not_before_negative_skew")");
    f("NotBeforePositiveSkew", NotBeforePositiveSkew, R"(json:"not_before_positive_skew")");
    f("IssuerExpiry", IssuerExpiry, R"(json:"issuer_expiry")");
  }
  bool operator==(const ValidityPolicy&) const = default;
};

// Rule for a single text value. Format is kept as received; nothing here interprets it or checks
// that it fits the presence.
struct StringPolicy {
  // The type is qualified because the member has the same name; unqualified, that name would
  // change its meaning inside the struct, which compilers may reject.
  hvclient::Presence Presence;
  std::string Format;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Presence", Presence, R"(json:"presence")");
    f("Format", Format, R"(json:"format")");
  }
  bool operator==(const StringPolicy&) const = default;
};

// Rule for a single number. Min and Max are stored as read, and no code here requires Min to be at
// most Max.
struct IntegerPolicy {
  hvclient::Presence Presence;
  int64_t Min = 0, Max = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Presence", Presence, R"(json:"presence")");
    f("Min", Min, R"(json:"min")");
    f("Max", Max, R"(json:"max")");
  }
  bool operator==(const IntegerPolicy&) const = default;
};

// Rule for a value that may occur several times. The counts are independent of the length of List,
// and nothing here compares them, so code that applies the policy has to decide how they combine.
struct ListPolicy {
  bool Static = false;
  std::vector<std::string> List;
  int64_t MinCount = 0, MaxCount = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Static", Static, R"(json:"static")");
    f("List", List, R"(json:"list")");
    f("MinCount", MinCount, R"(json:"mincount")");
    f("MaxCount", MaxCount, R"(json:"maxcount")");
  }
  bool operator==(const ListPolicy&) const = default;
};

// A subject attribute or other name given by object identifier; the
// identifier is the key the entry stands under, never a member of its own.
struct TypeAndValuePolicy {
  // Filled from the object key by OIDKeyedList::UnmarshalJSON after the entry itself has been
  // decoded. A policy built in code must set it, since an empty identifier is written as an empty
  // key.
  hvclient::OID OID;
  bool Static = false;
  hvclient::ValueType ValueType;
  std::string ValueFormat;
  int64_t MinCount = 0, MaxCount = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    // The "-" tag keeps the identifier out of the entry's own JSON, because the enclosing list
    // already writes it as the key.
    f("OID", OID, R"(json:"-")");
    f("Static", Static, R"(json:"static")");
    f("ValueType", ValueType, R"(json:"value_type")");
    // Has no omitempty, unlike the same member of CustomExtensionsPolicy, so the two kinds of
    // entry can differ in JSON when the format is empty.
    f("ValueFormat", ValueFormat, R"(json:"value_format")");
    f("MinCount", MinCount, R"(json:"mincount")");
    f("MaxCount", MaxCount, R"(json:"maxcount")");
  }
  bool operator==(const TypeAndValuePolicy&) const = default;
};

// A certificate extension given by object identifier.
struct CustomExtensionsPolicy {
  // Taken from the object key and written back as one, as in TypeAndValuePolicy; OIDKeyedList
  // relies on every entry type having a member of this name.
  hvclient::OID OID;
  hvclient::Presence Presence;
  bool Critical = false;
  hvclient::ValueType ValueType;
  std::string ValueFormat;
  void Reflect(reflect::DeferredFields auto& f) {
    f("OID", OID, R"(json:"-")");
    f("Presence", Presence, R"(json:"presence")");
    f("Critical", Critical, R"(json:"critical")");
    f("ValueType", ValueType, R"(json:"value_type")");
    f("ValueFormat", ValueFormat, R"(json:"value_format,omitempty")");
  }
  bool operator==(const CustomExtensionsPolicy&) const = default;
};

// A list written as a JSON object keyed by dotted identifier, in list order
// without blanks; read back sorted by the identifiers' dotted text.
template <class Entry>
struct OIDKeyedList {
  // A vector, so the order set in code is the order written. Comparison depends on it: entries 2.5
  // then 1.2 are read back as 1.2 then 2.5, and the two lists are unequal.
  std::vector<Entry> entries;
  Result<std::string> MarshalJSON() const;
  // Replaces the current entries instead of adding to them, and changes nothing when the object or
  // one of its keys cannot be read.
  Result<void> UnmarshalJSON(std::string_view json);
  // An empty list counts as not set, although MarshalJSON can still write it, as {}.
  bool IsZero() const { return entries.empty(); }
  bool operator==(const OIDKeyedList&) const = default;
};
using typeAndValuePolicies = OIDKeyedList<TypeAndValuePolicy>;
using customExtensionsPolicies = OIDKeyedList<CustomExtensionsPolicy>;

// Rules for the parts of the subject name. Each optional separates "no rule was given" from a rule
// whose members all have their defaults; read the value only after checking that it is present.
struct SubjectDNPolicy {
  std::optional<StringPolicy> CommonName, GivenName, Surname, Organization;
  // The one named part here with a list rule, so it can hold several values with count limits.
  std::optional<ListPolicy> OrganizationalUnit;
  std::optional<StringPolicy> OrganizationalIdentifier, Country, State, Locality, StreetAddress, PostalCode, Email,
      JOILocality, JOIState, JOICountry, BusinessCategory, SerialNumber;
  typeAndValuePolicies ExtraAttributes;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CommonName", CommonName, R"(json:"common_name,omitempty")");
    f("GivenName", GivenName, R"(json:"given_name,omitempty")");
    f("Surname", Surname, R"(json:"surname,omitempty")");
    f("Organization", Organization, R"(json:"organization,omitempty")");
    f("OrganizationalUnit", OrganizationalUnit, R"(json:"organizational_unit,omitempty")");
    // The JSON name begins with "organization", not "organizational" as the member does; changing
    // it to match the member would stop the value from being read.
    f("OrganizationalIdentifier", OrganizationalIdentifier, R"(json:"organization_identifier,omitempty")");
    f("Country", Country, R"(json:"country,omitempty")");
    f("State", State, R"(json:"state,omitempty")");
    f("Locality", Locality, R"(json:"locality,omitempty")");
    f("StreetAddress", StreetAddress, R"(json:"street_address,omitempty")");
    f("PostalCode", PostalCode, R"(json:"postal_code,omitempty")");
    f("Email", Email, R"(json:"email,omitempty")");
    // For the three JOI members the JSON names are written out in full, so they cannot be derived
    // from the member names.
    f("JOILocality", JOILocality, R"(json:"jurisdiction_of_incorporation_locality_name,omitempty")");
    f("JOIState", JOIState, R"(json:"jurisdiction_of_incorporation_state_or_province_name,omitempty")");
    f("JOICountry", JOICountry, R"(json:"jurisdiction_of_incorporation_country_name,omitempty")");
    f("BusinessCategory", BusinessCategory, R"(json:"business_category,omitempty")");
    f("SerialNumber", SerialNumber, R"(json:"serial_number,omitempty")");
    // Without omitempty, an empty list is written as {}; the member of the same name in
    // SubjectDAPolicy does have the option.
    f("ExtraAttributes", ExtraAttributes, R"(json:"extra_attributes")");
  }
  bool operator==(const SubjectDNPolicy&) const = default;
};

// Rules for alternative names. The four common kinds are lists of text, while OtherNames is keyed
// by identifier because each entry has its own value type.
struct SANPolicy {
  std::optional<ListPolicy> DNSNames, Emails, IPAddresses, URIs;
  typeAndValuePolicies OtherNames;
  void Reflect(reflect::DeferredFields auto& f) {
    // These tags have no omitempty, in contrast to those of SubjectDNPolicy, so an absent list is
    // not dropped from the JSON on that account.
    f("DNSNames", DNSNames, R"(json:"dns_names")");
    f("Emails", Emails, R"(json:"emails")");
    f("IPAddresses", IPAddresses, R"(json:"ip_addresses")");
    f("URIs", URIs, R"(json:"uris")");
    f("OtherNames", OtherNames, R"(json:"other_names")");
  }
  bool operator==(const SANPolicy&) const = default;
};

// The list is held directly, not as an optional, so absence is expressed one level up, by the
// optional in Policy.
struct EKUPolicy {
  ListPolicy EKUs;
  bool Critical = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("EKUs", EKUs, R"(json:"ekus")");
    f("Critical", Critical, R"(json:"critical")");
  }
  bool operator==(const EKUPolicy&) const = default;
};

// One state per usage, all starting at 0, "not set".
struct KeyUsagesPolicy {
  OptionalStaticPresence DigitalSignature, ContentCommitment, KeyEncipherment, DataEncipherment, KeyAgreement,
      KeyCertificateSign, CrlSign, EncipherOnly, DecipherOnly;
  void Reflect(reflect::DeferredFields auto& f) {
    // The omitempty on these tags has a purpose: MarshalEnum refuses 0, so a usage that was not
    // set has to be left out for the policy to be written.
    f("DigitalSignature", DigitalSignature, R"(json:"digital_signature,omitempty")");
    f("ContentCommitment", ContentCommitment, R"(json:"content_commitment,omitempty")");
    f("KeyEncipherment", KeyEncipherment, R"(json:"key_encipherment,omitempty")");
    f("DataEncipherment", DataEncipherment, R"(json:"data_encipherment,omitempty")");
    f("KeyAgreement", KeyAgreement, R"(json:"key_agreement,omitempty")");
    f("KeyCertificateSign", KeyCertificateSign, R"(json:"key_certificate_sign,omitempty")");
    f("CrlSign", CrlSign, R"(json:"crl_sign,omitempty")");
    f("EncipherOnly", EncipherOnly, R"(json:"encipher_only,omitempty")");
    f("DecipherOnly", DecipherOnly, R"(json:"decipher_only,omitempty")");
  }
  bool operator==(const KeyUsagesPolicy&) const = default;
};

// Rules for personal attributes of the subject, with further ones keyed by identifier in
// ExtraAttributes.
struct SubjectDAPolicy {
  std::optional<StringPolicy> Gender;
  // A bare presence, with no format beside it. It needs no optional, as 0 already means that no
  // rule was given.
  hvclient::Presence DateOfBirth;
  std::optional<StringPolicy> PlaceOfBirth;
  std::optional<ListPolicy> CountryOfCitizenship, CountryOfResidence;
  typeAndValuePolicies ExtraAttributes;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Gender", Gender, R"(json:"gender,omitempty")");
    f("DateOfBirth", DateOfBirth, R"(json:"date_of_birth,omitempty")");
    f("PlaceOfBirth", PlaceOfBirth, R"(json:"place_of_birth,omitempty")");
    f("CountryOfCitizenship", CountryOfCitizenship, R"(json:"country_of_citizenship,omitempty")");
    f("CountryOfResidence", CountryOfResidence, R"(json:"country_of_residence,omitempty")");
    f("ExtraAttributes", ExtraAttributes, R"(json:"extra_attributes,omitempty")");
  }
  bool operator==(const SubjectDAPolicy&) const = default;
};

// Both parts are optional, so an object with neither is still different from an absent one in
// QualifiedStatementsPolicy.
struct SemanticsPolicy {
  std::optional<StringPolicy> Identifier;
  std::optional<ListPolicy> NameAuthorities;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Identifier", Identifier, R"(json:"identifier")");
    f("NameAuthorities", NameAuthorities, R"(json:"name_authorities")");
  }
  bool operator==(const SemanticsPolicy&) const = default;
};

struct ETSIPDsPolicy {
  hvclient::Presence Presence;
  // Text to text, both kept as received. The map allows one value per key and iterates in key
  // order, so the order of the source JSON is not preserved.
  std::map<std::string, std::string> Policies;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Presence", Presence, R"(json:"presence")");
    f("Policies", Policies, R"(json:"policies")");
  }
  bool operator==(const ETSIPDsPolicy&) const = default;
};

// Rules for the statements of a qualified certificate. The members mix optionals, where absence is
// explicit, with two enumerations, where 0 plays that part.
struct QualifiedStatementsPolicy {
  std::optional<SemanticsPolicy> Semantics;
  OptionalStaticPresence ETSIQCCompliance, ETSIQCSSCDCompliance;
  std::optional<StringPolicy> ETSIQCType;
  std::optional<IntegerPolicy> ETSIQCRetentionPeriod;
  std::optional<ETSIPDsPolicy> ETSIQCPDs;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Semantics", Semantics, R"(json:"semantics")");
    // Neither this tag nor the next has omitempty, and MarshalEnum refuses 0, so both values
    // should be set from the table before a policy is written.
    f("ETSIQCCompliance", ETSIQCCompliance, R"(json:"etsi_qc_compliance")");
    f("ETSIQCSSCDCompliance", ETSIQCSSCDCompliance, R"(json:"etsi_qc_sscd_compliance")");
    f("ETSIQCType", ETSIQCType, R"(json:"etsi_qc_type")");
    f("ETSIQCRetentionPeriod", ETSIQCRetentionPeriod, R"(json:"etsi_qc_retention_period")");
    f("ETSIQCPDs", ETSIQCPDs, R"(json:"etsi_qc_pds")");
  }
  bool operator==(const QualifiedStatementsPolicy&) const = default;
};

// Critical is a plain flag, so false and "not given" cannot be told apart; the template's
// identifier and version rules are optional and can.
struct MSExtensionTemplatePolicy {
  bool Critical = false;
  std::optional<StringPolicy> TemplateID;
  std::optional<IntegerPolicy> MajorVersion, MinorVersion;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Critical", Critical, R"(json:"critical")");
    f("TemplateID", TemplateID, R"(json:"template_id,omitempty")");
    f("MajorVersion", MajorVersion, R"(json:"major_version,omitempty")");
    f("MinorVersion", MinorVersion, R"(json:"minor_version,omitempty")");
  }
  bool operator==(const MSExtensionTemplatePolicy&) const = default;
};

// A presence with a list of names. Unlike ListPolicy it has no static flag or count limits, and
// the names are not checked against known algorithms here.
struct AlgorithmPolicy {
  hvclient::Presence Presence;
  std::vector<std::string> List;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Presence", Presence, R"(json:"presence")");
    f("List", List, R"(json:"list")");
  }
  bool operator==(const AlgorithmPolicy&) const = default;
};

// Separate rules for the signature algorithm and its hash, so either can be given without the
// other.
struct SignaturePolicy {
  std::optional<AlgorithmPolicy> Algorithm, HashAlgorithm;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Algorithm", Algorithm, R"(json:"algorithm")");
    f("HashAlgorithm", HashAlgorithm, R"(json:"hash_algorithm")");
  }
  bool operator==(const SignaturePolicy&) const = default;
};

struct PublicKeyPolicy {
  hvclient::KeyType KeyType;
  // Several lengths can be allowed at once; the test reads 2048 and 4096, in that order, since the
  // vector keeps the order of the JSON array.
  std::vector<int64_t> AllowedLengths;
  hvclient::KeyFormat KeyFormat;
  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyType", KeyType, R"(json:"key_type")");
    f("AllowedLengths", AllowedLengths, R"(json:"allowed_lengths")");
    f("KeyFormat", KeyFormat, R"(json:"key_format")");
  }
  bool operator==(const PublicKeyPolicy&) const = default;
};

// The root object, returned by Client::Policy. An absent section is an empty optional, so check it
// before use, as the test does with PublicKey. Reading {} succeeds and leaves the sections empty.
struct Policy {
  std::optional<ValidityPolicy> Validity;
  std::optional<SubjectDNPolicy> SubjectDN;
  std::optional<SANPolicy> SAN;
  std::optional<EKUPolicy> EKUs;
  std::optional<KeyUsagesPolicy> KeyUsages;
  std::optional<SubjectDAPolicy> SubjectDA;
  std::optional<QualifiedStatementsPolicy> QualifiedStatements;
  std::optional<MSExtensionTemplatePolicy> MSExtensionTemplate;
  // Qualified for the same reason as the Presence members: the member and its type share a name.
  std::optional<hvclient::SignaturePolicy> SignaturePolicy;
  std::optional<PublicKeyPolicy> PublicKey;
  // Not an optional: 0 stands for "not given". It can be read that way but not written, because
  // its tag has no omitempty and 0 is outside the table.
  Presence PublicKeySignature;
  customExtensionsPolicies CustomExtensions;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Validity", Validity, R"(json:"validity,omitempty")");
    f("SubjectDN", SubjectDN, R"(json:"subject_dn,omitempty")");
    f("SAN", SAN, R"(json:"san,omitempty")");
    // The JSON name differs from the member, as it does for SignaturePolicy, which is stored under
    // "signature".
    f("EKUs", EKUs, R"(json:"extended_key_usages,omitempty")");
    f("KeyUsages", KeyUsages, R"(json:"key_usages,omitempty")");
    f("SubjectDA", SubjectDA, R"(json:"subject_da,omitempty")");
    f("QualifiedStatements", QualifiedStatements, R"(json:"qualified_statements,omitempty")");
    f("MSExtensionTemplate", MSExtensionTemplate, R"(json:"ms_extension_template,omitempty")");
    f("SignaturePolicy", SignaturePolicy, R"(json:"signature,omitempty")");
    f("PublicKey", PublicKey, R"(json:"public_key,omitempty")");
    f("PublicKeySignature", PublicKeySignature, R"(json:"public_key_signature")");
    f("CustomExtensions", CustomExtensions, R"(json:"custom_extensions")");
  }
  // Compares all sections in depth. An absent section is unequal to one that is present with
  // default values, and the order of CustomExtensions counts.
  bool operator==(const Policy&) const = default;
};

}  // namespace morvelin::certificate::hvclient
