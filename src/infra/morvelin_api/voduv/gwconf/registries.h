// Registries the cluster keeps: customer fragments, rotators, producers and
// the certificate store of trusted CA certificates.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/gotime.h"
#include "core/reflect.h"
#include "infra/morvelin_api/voduv/gwconf/part.h"
#include "infra/types/account_details.h"
#include "infra/types/certificates.h"
#include "infra/types/text_types.h"

namespace morvelin::voduv {

struct CFConfigPart {
  // Fragment id -> the JSON text of its description.
  std::map<std::string, std::string> CFragments;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CFragments, R"(json:"customer_fragements,omitempty")");
  }
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this); }
  std::vector<std::string> GetCFIds() const;
  // Descriptions that are not JSON are left out.
  std::vector<types::CfInfo> GetCFObjs() const;
};

struct Rotator {
  int64_t Id = 0;
  std::string Type;
  std::string Name;
  std::string LastError;
  int32_t RotationInterval = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Id, R"(json:"id")");
    MV_FIELD(Type, R"(json:"type,omitempty")");
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(LastError, R"(json:"last_error,omitempty")");
    MV_FIELD(RotationInterval, R"(json:"rotation_interval,omitempty")");
  }
};

// Removing from the rotator and producer lists moves the last element into
// the gap, so the remaining order changes.
struct RotatorsConfigPart {
  std::vector<Rotator> Rotators;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Rotators, R"(json:"rotators")"); }
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this); }
  void AddRotators(int64_t id, std::string type, std::string name, std::string lastError, int32_t interval);
  bool RemoveRotators(int64_t id);
  bool UpdateRotators(int64_t id, const std::string& name, const std::string& type, int32_t interval);
  Rotator* GetRotators(int64_t id);
  // Of several rotators with one id, the last is kept.
  std::map<int64_t, Rotator*> GetRotatorsMap();
  std::vector<int64_t> GetRotatorsIDList() const;
};

struct Producer {
  int64_t Id = 0;
  std::string Name;
  std::string Type;
  bool Active = false;
  bool Init = false;
  std::optional<std::string> FailureMessage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Id, R"(json:"id")");
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Type, R"(json:"type,omitempty")");
    MV_FIELD(Active, R"(json:"active,omitempty")");
    MV_FIELD(Init, R"(json:"init,omitempty")");
    MV_FIELD(FailureMessage, R"(json:"failure_message,omitempty")");
  }
};

struct ProducersConfigPart {
  std::vector<Producer> Producers;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Producers, R"(json:"producers")"); }
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this); }
  void AddProducer(int64_t id, std::string name, std::string type, bool active, bool init,
                   std::optional<std::string> failureMessage);
  bool RemoveProducer(int64_t id);
  bool RemoveProducers(const std::vector<int64_t>& ids);
  bool UpdateProducer(int64_t id, bool active, const std::string& name, const std::string& type);
  Producer* GetProducer(int64_t id);
  std::map<int64_t, Producer*> GetProducersMap();
  std::vector<int64_t> GetProducersIDList() const;
};

struct CertificateStore {
  std::string Name;
  std::string CommonName;
  Time ExpirationDate;
  std::string CertificatePem;
  std::vector<types::CertificateExpirationEvent> ExpirationEvents;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(CommonName, R"(json:"common_name")");
    MV_FIELD(ExpirationDate, R"(json:"expiration_date")");
    MV_FIELD(CertificatePem, R"(json:"certificate_pem")");
    MV_FIELD(ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }
};

struct CaCertificatesConfigPart {
  std::vector<CertificateStore> Certificate_store;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Certificate_store, R"(json:"certificate_store,omitempty")");
  }
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this, ScanAbsent::Keep); }
  bool IsCertificateExist(const std::string& name) const;
  void AddCertificate(std::string name, std::string commonName, Time expirationDate, std::string pem,
                      std::vector<types::CertificateExpirationEvent> events);
  // Keeps the order of the remaining entries.
  bool RemoveCertificate(const std::string& name);
};

}  // namespace morvelin::voduv

// The type descriptions of these records are compiled once, in registries.cpp;
// every other unit calls them.
#define MORVELIN_VODUV_GWCONF_REGISTRIES_RECORDS(X) \
  X(morvelin::voduv::CFConfigPart)                  \
  X(morvelin::voduv::Rotator)                       \
  X(morvelin::voduv::RotatorsConfigPart)            \
  X(morvelin::voduv::Producer)                      \
  X(morvelin::voduv::ProducersConfigPart)           \
  X(morvelin::voduv::CertificateStore)              \
  X(morvelin::voduv::CaCertificatesConfigPart)
MORVELIN_VODUV_GWCONF_REGISTRIES_RECORDS(MORVELIN_REFLECT_EXTERN)
