// Pure helpers for Windows hosts: down-level user names for NTLM, and the
// clean-up of what PowerShell prints before it is read as JSON or as a
// certificate field.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/gotime.h"
#include "core/reflect.h"

namespace morvelin::winrm {

// "user@corp.tld", "corp.tld\user" and "DC=corp,DC=tld\user" all become
// "CORP\user"; ".\user", names with an empty side and plain names stay as
// they are.
std::string NormalizeWinRMUsername(std::string_view username);
// The short domain in capitals: DC=corp,DC=tld -> CORP, corp.tld -> CORP,
// corp -> CORP.
std::string ExtractDomainFromDN(std::string_view dn);

}  // namespace morvelin::winrm

namespace morvelin::windows_utils {

// A Windows service as the importers' PowerShell scripts print it.
struct ServiceName {
  std::string Name;
  std::string StartName;
  std::string PathName;
  void Reflect(reflect::DeferredFields auto& v) {
    v("Name", Name, R"(json:"Name")");
    v("StartName", StartName, R"(json:"StartName")");
    v("PathName", PathName, R"(json:"PathName,omitempty")");
  }
};

// A certificate of a Windows certificate store.
struct WindowsCertificate {
  std::string Thumbprint, Subject, Issuer, NotBefore, NotAfter;
  bool HasPrivateKey = false;
  std::string PEM, StorePath, FriendlyName, SerialNumber, SignatureAlg, PublicKeyAlg, EnhancedKeyUse;
  void Reflect(reflect::DeferredFields auto& v) {
    v("Thumbprint", Thumbprint, R"(json:"Thumbprint")");
    v("Subject", Subject, R"(json:"Subject")");
    v("Issuer", Issuer, R"(json:"Issuer")");
    v("NotBefore", NotBefore, R"(json:"NotBefore")");
    v("NotAfter", NotAfter, R"(json:"NotAfter")");
    v("HasPrivateKey", HasPrivateKey, R"(json:"HasPrivateKey")");
    v("PEM", PEM, R"(json:"PEM")");
    v("StorePath", StorePath, R"(json:"StorePath")");
    v("FriendlyName", FriendlyName, R"(json:"FriendlyName")");
    v("SerialNumber", SerialNumber, R"(json:"SerialNumber")");
    v("SignatureAlg", SignatureAlg, R"(json:"SignatureAlgorithm")");
    v("PublicKeyAlg", PublicKeyAlg, R"(json:"PublicKeyAlgorithm")");
    v("EnhancedKeyUse", EnhancedKeyUse, R"(json:"EnhancedKeyUsage")");
  }
};

// Expiry times as Windows tools print them: RFC 3339 (also with .NET's
// seven-digit fraction), "2006-01-02 15:04:05" and "1/2/2006 3:04:05 PM",
// the last two read as UTC.
Result<Time> ParseNotAfterTime(std::string_view text);
// The value of the first "CN=" piece of a subject, or "".
std::string ExtractCommonName(std::string_view subject);
// The JSON value inside PowerShell output: warnings before it and a prompt
// after it are cut off.
std::string CleanCommandOutput(std::string_view output);
// Index of the bracket closing the JSON value that starts the text, or -1.
long findJSONEnd(std::string_view text);
// "" for services run through a wrapper executable, else the path as given.
std::string CleanServicePathName(std::string_view path);

}  // namespace morvelin::windows_utils
