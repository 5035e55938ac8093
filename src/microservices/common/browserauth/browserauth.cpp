/*
 * Builds two HTML pages by joining strings, along with the fixed scripts they run. Each script and
 * digest is a static made on first use, and a digest is computed from the very string its script
 * function returns, so the two cannot drift apart. The renderers insert the script the caller
 * supplies, so a page fits a digest only when it is given that script unchanged.
 */
#include "microservices/common/browserauth/browserauth.h"

#include <openssl/sha.h>

#include "core/urlx.h"
#include "infra/utils/html.h"

namespace morvelin::browserauth {

// The digest is 32 raw bytes and may contain zeros, so the view needs an explicit size.
std::string ScriptSHA256Base64(std::string_view script) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
  return urlx::Base64StdEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

const std::string& FormPostScript() {
  static const std::string s =
      "(function(){var f=document.getElementById(\"mv-form-post\");if(f){f.submit();}})();";
  return s;
}

const std::string& FormPostScriptSHA256() {
  static const std::string d = ScriptSHA256Base64(FormPostScript());
  return d;
}

// The code and state are read from attributes, which keeps the script text, and so its digest, the
// same for every login. Each way of sending has its own try block, so a failure of the broadcast
// does not stop the message to the opener. Without an opener and on another origin than the
// target, the window stays open with the fallback text.
const std::string& RelayScript() {
  static const std::string s =
      "(function(){"
      "var el=document.getElementById(\"mv-relay-data\");"
      "if(!el){return;}"
      "var msg={auth_code:el.getAttribute(\"data-auth-code\"),state:el.getAttribute(\"data-state\")};"
      "var target=el.getAttribute(\"data-target-origin\");"
      "var sameOrigin=window.location.origin===target;"
      "try{var bc=new BroadcastChannel(\"mrv_auth_\"+msg.state);bc.postMessage(msg);bc.close();}catch(e){}"
      "var triedOpener=false;"
      "if(window.opener){try{window.opener.postMessage(msg,target);}catch(e){}triedOpener=true;}"
      "if(triedOpener||sameOrigin){setTimeout(function(){try{window.close();}catch(e){}},150);}"
      "})();";
  return s;
}

const std::string& RelayScriptSHA256() {
  static const std::string d = ScriptSHA256Base64(RelayScript());
  return d;
}

std::string RenderFormPost(const FormPostData& data) {
  std::string out =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n</head>\n<body>\n"
      "<form id=\"mv-form-post\" method=\"post\" action=\"" +
      utils::EscapeURLAttr(data.Action) + "\">\n";
  for (const auto& [name, value] : data.Fields) {  // std::map: ascending names
    out += "<input type=\"hidden\" name=\"" + utils::EscapeHTMLAttr(name) + "\" value=\"" +
           utils::EscapeHTMLAttr(value) + "\">\n";
  }
  // Browsers do not decode character references inside a script element, so escaping would break
  // the code as well as change its digest.
  out += "</form>\n<script>" + data.Script + "</script>\n</body>\n</html>\n";
  return out;
}

std::string RenderPostMessageRelay(const RelayData& data) {
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n</head>\n<body>\n"
         "<div id=\"mv-relay-data\" data-auth-code=\"" +
         utils::EscapeHTMLAttr(data.AuthCode) + "\" data-state=\"" + utils::EscapeHTMLAttr(data.State) +
         "\" data-target-origin=\"" + utils::EscapeHTMLAttr(data.TargetOrigin) +
         "\"></div>\n<p id=\"mv-relay-fallback\">Authentication complete. You may close this window.</p>\n<script>" +
         data.Script + "</script>\n</body>\n</html>\n";
}

}  // namespace morvelin::browserauth
