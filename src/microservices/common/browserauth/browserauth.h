// The two small pages of the browser authentication flows: an automatic
// form post, and a relay of the authorization code to the page that opened
// the window. Each page runs one fixed inline script, which a
// content-security policy admits by its SHA-256 digest.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace morvelin::browserauth {

// Standard Base64 (padded) of the SHA-256 of the script: 44 characters.
std::string ScriptSHA256Base64(std::string_view script);

// The form-post script (submits the form "mv-form-post") and its digest.
const std::string& FormPostScript();
const std::string& FormPostScriptSHA256();
// The relay script (posts the code and state to the opener and on the
// broadcast channel "mrv_auth_<state>") and its digest.
const std::string& RelayScript();
const std::string& RelayScriptSHA256();

// The "form_post" page: a form with id "mv-form-post", method "post", the
// action, one hidden input per field in ascending order of name, then the
// script. Every field is escaped for its place; the script is inserted as
// it is.
struct FormPostData {
  std::string Action;
  std::map<std::string, std::string> Fields;
  std::string Script;
};
std::string RenderFormPost(const FormPostData& data);

// The "postmessage_relay" page: the data element "mv-relay-data" with the
// code, the state and the target origin, the fallback text, and the script.
struct RelayData {
  std::string AuthCode;
  std::string State;
  std::string TargetOrigin;
  std::string Script;
};
std::string RenderPostMessageRelay(const RelayData& data);

}  // namespace morvelin::browserauth
