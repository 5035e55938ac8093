#include "infra/morvelin_api/voduv/gwconf/part.h"

#include <string_view>

#include "core/gofmt.h"
#include "core/json.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/morvelin_api/common/clients.h"

namespace morvelin::voduv {

namespace {

bool IsByteString(const reflect::TypeInfo* t) {
  return t->kind == reflect::Kind::List && t->elem->kind == reflect::Kind::Uint && t->elem->bits == 8;
}

}  // namespace

Result<void> Process(const EncDecFunc& f, std::initializer_list<FieldRef> fields) {
  for (const FieldRef& ref : fields) {
    EncDecOut out;
    if (ref.type->kind == reflect::Kind::String) {
      out = f(ref.type->getString(ref.ptr));
      ref.type->setString(ref.ptr, std::move(out.value));
    } else if (IsByteString(ref.type)) {
      auto* bytes = static_cast<Bytes*>(ref.ptr);
      out = f(std::string(bytes->begin(), bytes->end()));
      bytes->assign(out.value.begin(), out.value.end());
    } else {
      return Fail(Errorf("Unsupported type for generic enc/dec function"));
    }
    if (out.err) return Fail(*out.err);
  }
  return {};
}

Result<void> ProcessIfSet(const EncDecFunc& f, std::string& field) {
  if (field.empty()) return {};
  return Process(f, {Ref(field)});
}

Result<void> ScanValue(const Any& value, void* record, const reflect::TypeInfo* type, ScanAbsent absent,
                       ScanEmpty empty) {
  if (value.IsNil()) {
    switch (absent) {
      case ScanAbsent::Keep:
        return {};
      case ScanAbsent::Reset:
        type->setZero(record);
        return {};
      case ScanAbsent::Error:
        return Fail(Errorf("value field must be a []byte, got <nil> instead"));
    }
  }
  const auto* bytes = value.As<Bytes>();
  if (bytes == nullptr) {
    return Fail(Errorf("value field must be a []byte, got {} instead", gofmt::TypeName(value)));
  }
  if (bytes->empty() && empty == ScanEmpty::Reset) {
    type->setZero(record);
    return {};
  }
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return json::UnmarshalValue(text, record, type);
}

std::string_view PartName(const std::type_info& partType) {
  static const std::map<std::string, std::string_view, std::less<>> table = {
      {"AdminsConfigPart", "Admins"},
      {"CFConfigPart", "CustomerFragements"},
      {"GeneralConfigPart", "General"},
      {"DefaultConfigPart", "Default"},
      {"LdapConfigPart", "Ldap"},
      {"KerberosConfigPart", "Kerberos"},
      {"CacheConfigPart", "Cache"},
      {"GatewayMessageQueueInfo", "MQueue"},
      {"LogForwardingConfigPart", "LogForwarding"},
      {"KMIPConfigPart", "KMIP"},
      {"RotatorsConfigPart", "Rotators"},
      {"ProducersConfigPart", "Producers"},
      {"CaCertificatesConfigPart", "CaCertificates"},
      {"AiInsightsConfigPart", "AiInsights"},
      {"SamlSpConfigPart", "SamlSp"},
  };
  auto it = table.find(reflect::ShortTypeName(partType));
  return it == table.end() ? std::string_view{} : it->second;
}

RandomText SharedRandomText() {
  return [](int n) { return crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomAlphaNumericString(n); };
}

Result<std::string> ClusterIdentity::CreateClusterId() const {
  return common::CreateClusterId(AccountId, AccessId, ClusterName);
}

}  // namespace morvelin::voduv
