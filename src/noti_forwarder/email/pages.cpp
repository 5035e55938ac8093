/*
 * Builds the HTML of the notification e-mails, with one public function per kind of message, each
 * returning a complete document as a string. A page function reads the message data, and often its
 * nested payload through Lookup, P and Present, joins small layout helpers into the content, and
 * hands a Frame to Page, which adds the head and the card; RateLimitingPage lays out its own
 * tables instead. The optional customisation decides between banner and blank strip, which account
 * fields show, and which footer is used. Escaping happens where a value is inserted, so finished
 * fragments are joined as they are and must not be escaped again. Nothing here keeps state between
 * calls.
 */
#include "noti_forwarder/email/pages.h"

#include "core/gofmt.h"
#include "core/gotime.h"
#include "infra/utils/html.h"
#include "infra/utils/utils.h"

namespace morvelin::noti_forwarder::email {

namespace {

using utils::EscapeHTML;
using utils::EscapeURLAttr;

constexpr std::string_view kBannerURL = "https://console.morvelin.io/images/email-banner.png";
constexpr std::string_view kHomeURL = "https://www.morvelin.com";
constexpr std::string_view kLastLine = "Morvelin Inc. Secrets, kept.";
constexpr std::string_view kIgnoreLine = "If you weren't expecting this email, you can ignore it.";
// Indexed with the month number minus one, so the order matters and the month must be 1 to 12.
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ---- reading the payload ----

const Any* Lookup(const AnyMap& payload, std::initializer_list<std::string_view> path) {
  // Walks one key per level. The result points into the payload, so it is valid only as long as
  // that map is alive and unchanged.
  const AnyMap* m = &payload;
  const Any* v = nullptr;
  for (std::string_view key : path) {
    // The previous value was not a map but the path goes on, so there is nothing to find: {"a",
    // "b"} on a payload where "a" is a string ends here.
    if (m == nullptr) return nullptr;
    auto it = m->find(std::string(key));
    if (it == m->end()) return nullptr;
    v = &it->second;
    // Null for a value that is not a map. That is fine for the last key, whose value is returned
    // whatever its type.
    m = v->As<AnyMap>();
  }
  return v;
}

// The value printed as a page shows it ("" when absent).
std::string Text(const Any* v) {
  if (v == nullptr || v->IsNil()) return "";
  // Strings are returned as they are; only other types go through the general formatter.
  if (const auto* s = v->As<std::string>()) return *s;
  return gofmt::FormatV(*v);
}

// The value when it is present and not empty, zero or false.
std::optional<std::string> Present(const AnyMap& payload, std::initializer_list<std::string_view> path) {
  // An absent result lets the caller drop a whole row or put a substitute in its place, which the
  // empty string from P can't tell apart from an empty value. Only the empty string counts as
  // empty text: "0" and "false" are present.
  const Any* v = Lookup(payload, path);
  if (v == nullptr || v->IsNil()) return std::nullopt;
  if (const auto* s = v->As<std::string>(); s != nullptr && s->empty()) return std::nullopt;
  if (const auto* b = v->As<bool>(); b != nullptr && !*b) return std::nullopt;
  if (const auto* n = v->As<double>(); n != nullptr && *n == 0) return std::nullopt;
  if (const auto* m = v->As<AnyMap>(); m != nullptr && m->empty()) return std::nullopt;
  if (const auto* l = v->As<AnyList>(); l != nullptr && l->empty()) return std::nullopt;
  return Text(v);
}

// For fields whose place on the page is fixed: a missing path gives "" and the surrounding markup
// still appears. Use Present where the row should vanish. The result is not escaped.
std::string P(const AnyMap& payload, std::initializer_list<std::string_view> path) {
  return Text(Lookup(payload, path));
}

// ---- layout parts ----

std::string Head() {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>Morvelin</title>\n</head>\n";
}

// The width equals the 528px of the card in Page and RateLimitingPage, so the picture fills the
// card from edge to edge. Change them together.
std::string Banner() {
  return "<img src=\"" + EscapeURLAttr(kBannerURL) +
         "\" alt=\"Morvelin\" width=\"528\" style=\"display:block;width:528px;border:0;\">\n";
}

// Without the banner a blank strip of 100px keeps the content away from the top edge of the card.
std::string Header(const std::optional<types::EmailCustomization>& c) {
  if (ShowBackgroundImage(c)) return Banner();
  return "<div style=\"height:100px;\"></div>\n";
}

// One half-width cell, so two fit in a row. The value is escaped but the label goes in as written,
// so labels must be fixed text that is already valid HTML.
std::string Cell(std::string_view label, std::string_view value) {
  return "<td style=\"padding:4px 8px;width:50%;vertical-align:top;\">\n<div style=\"font-size:12px;color:#6B6B6B;\">" +
         std::string(label) + "</div>\n<div style=\"font-weight:bold;\">" + EscapeHTML(value) + "</div>\n</td>\n";
}

// The bordered box with the account fields, or "" when no field would show, so callers can append
// it without a test.
std::string AccountDetails(const std::optional<types::EmailCustomization>& c) {
  if (!ShowAnyAccountDetails(c)) return "";
  // These dereferences rely on the check above, which is true only when the customisation, its
  // fields and its values are all present.
  const auto& f = *c->AccountInformationFields;
  const auto& v = *c->AccountInformationValues;
  std::string row1, row2;
  if (ShowAccountField(f.AccountID, v.AccountID)) row1 += Cell("Account ID", v.AccountID);
  if (ShowAccountField(f.TenantName, v.TenantName)) row1 += Cell("Tenant Name", v.TenantName);
  if (ShowAccountField(f.CompanyName, v.CompanyName)) row2 += Cell("Company Name", v.CompanyName);
  if (ShowAccountField(f.AliasName, v.AliasName)) row2 += Cell("Account Alias", v.AliasName);
  std::string out =
      "<div style=\"border:1px solid #E0E0E0;border-radius:8px;padding:16px;margin-top:24px;\">\n"
      "<div style=\"font-weight:bold;margin-bottom:8px;\">Account Details</div>\n"
      "<table role=\"presentation\" style=\"width:100%;border-collapse:collapse;\">\n";
  // A row is written only when it has a cell. With just the tenant name and the alias enabled,
  // each row holds one cell; with only the company name, the first row is left out. The check at
  // the top guarantees at least one row.
  if (!row1.empty()) out += "<tr>\n" + row1 + "</tr>\n";
  if (!row2.empty()) out += "<tr>\n" + row2 + "</tr>\n";
  return out + "</table>\n</div>\n";
}

std::string NeedHelp() {
  return "<div style=\"text-align:center;padding:24px 0 8px;font-size:14px;\">\n" +
         types::DefaultEmailFooterHTML() + "\n</div>\n";
}

std::string Footer(const std::optional<types::EmailCustomization>& c) {
  // Either the source footer or its rendered form is enough to replace the default help text, but
  // what is inserted is always the rendered form. If that is empty while the source is not, the
  // footer is an empty block and not the default one.
  if (c && ((c->FooterHTML && !c->FooterHTML->empty()) || !c->RenderedFooterHTML.empty())) {
    // The cleaned footer of the customisation: the one trusted insert.
    return "<div style=\"text-align:center;padding:24px 0 8px;font-size:14px;\">\n" + c->RenderedFooterHTML +
           "\n</div>\n";
  }
  return NeedHelp();
}

// The link always goes to the recipient's address; shownName is only its visible text, and the
// page functions choose whether that is the name or the address.
std::string Trailer(int64_t year, const EmailUser& to, std::string_view shownName) {
  return "<div style=\"text-align:center;font-size:12px;color:#6B6B6B;padding:8px 0 32px;\">\n"
         "<div>Made by <a href=\"" +
         EscapeURLAttr(kHomeURL) + "\" style=\"color:#6B6B6B;\">Morvelin</a> &bull; sent to <a href=\"" +
         EscapeURLAttr("mailto:" + to.Email) + "\" style=\"color:#6B6B6B;\">" + EscapeHTML(shownName) +
         "</a></div>\n<div>" + std::to_string(year) + " " + std::string(kLastLine) + "</div>\n</div>\n";
}

// Four finished HTML fragments. Page inserts them without escaping, so values must be escaped
// before they get here, and each fragment must close the tags it opens.
struct Frame {
  std::string header;   // inside the card, above the content
  std::string content;  // the card's content
  std::string footer;   // below the card
  std::string trailer;
};

// The content's padding block and the card close right after the content, so the footer and
// trailer sit on the grey background below the card. The card's overflow:hidden clips the banner
// to the rounded corners.
std::string Page(const Frame& f) {
  return Head() +
         "<body style=\"margin:0;padding:0;background-color:#F4F4F4;font-family:Arial,Helvetica,sans-serif;"
         "color:#0C0F27;\">\n<div style=\"background-color:#F4F4F4;padding:32px 0 0;\">\n"
         "<div style=\"width:528px;margin:0 auto;background-color:#FFFFFF;border-radius:12px;overflow:hidden;\">\n" +
         f.header + "<div style=\"padding:24px 32px 32px;\">\n" + f.content + "</div>\n</div>\n" + f.footer +
         f.trailer + "</div>\n</body>\n</html>\n";
}

std::string Heading(std::string_view title) {
  return "<h1 style=\"font-size:20px;margin:0 0 16px;\">" + EscapeHTML(title) + "</h1>\n";
}

std::string IgnoreLine() {
  return "<p style=\"font-size:12px;color:#6B6B6B;margin:16px 0 0;\">" + EscapeHTML(kIgnoreLine) + "</p>\n";
}

// The URL is escaped for an attribute; the label is inserted as written, so it must be fixed text.
std::string Button(std::string_view url, std::string_view label) {
  return "<div style=\"text-align:center;margin-top:24px;\">\n<a href=\"" + EscapeURLAttr(url) +
         "\" style=\"display:inline-block;background-color:#2C58CA;color:#FFFFFF;text-decoration:none;"
         "padding:12px 24px;border-radius:8px;font-weight:bold;\">" +
         std::string(label) + "</a>\n</div>\n";
}

// A small grey label above its value. As in Cell, only the value is escaped.
std::string Detail(std::string_view label, std::string_view value) {
  return "<div style=\"margin-top:12px;\">\n<div style=\"font-size:12px;color:#6B6B6B;\">" + std::string(label) +
         "</div>\n<div>" + EscapeHTML(value) + "</div>\n</div>\n";
}

// An absent value removes the label too, not just the text. With asDate the value is reformatted
// by DatetimeToString, which passes on text it can't parse.
std::string OptionalDetail(std::string_view label, const std::optional<std::string>& value, bool asDate = false) {
  if (!value) return "";
  return Detail(label, asDate ? DatetimeToString(*value) : *value);
}

std::string NameAndMessage(std::string_view name, std::string_view message) {
  return "<p style=\"margin:0 0 16px;\"><b>" + EscapeHTML(name) + "</b> " + EscapeHTML(message) + "</p>\n";
}

std::string RedBox(std::string_view message, std::string_view error) {
  std::string out = "<div style=\"background-color:#FCE7E5;border-radius:8px;padding:12px 16px;\">\n<div>" +
                    EscapeHTML(message) + "</div>\n";
  // The second line is left out for an empty error, so RateLimitingPage can use the box for a
  // message alone.
  if (!error.empty()) out += "<div style=\"margin-top:8px;\">" + EscapeHTML(error) + "</div>\n";
  return out + "</div>\n";
}

// The frame of the pages that show the account details box before their
// button.
std::string DetailsPage(const SingleMessageData& d, std::string content, bool button) {
  // Callers must not add the ignore line or the account box themselves, or they would appear
  // twice.
  content += IgnoreLine() + AccountDetails(d.EmailCustomization);
  if (button) content += Button(d.UiUrl, "View Event");
  return Page({Header(d.EmailCustomization), content, Footer(d.EmailCustomization),
               Trailer(d.Year, d.To, d.To.Name)});
}

}  // namespace

// Plain signed subtraction with no overflow check, so the difference must fit in int64_t; it may
// be negative.
int64_t Minus(int64_t a, int64_t b) { return a - b; }

// Turns an RFC 3339 time into a short form with a two-digit day, month name, two-digit year, hours
// and minutes; seconds are dropped. A UTC time of 2024-03-05T14:07:09Z gives "05 Mar 24 14:07
// UTC".
std::string DatetimeToString(std::string_view text) {
  auto t = ParseRFC3339(text);
  // Text in another format is shown unchanged, so a date the parser rejects still reaches the
  // reader.
  if (!t) return std::string(text);
  const auto c = t->Date();
  std::string zone = "UTC";
  if (t->offset != 0) {
    // The sign is taken off first, because division and remainder of a negative offset would put
    // minus signs into the digits. The offset counts seconds: -12600 becomes 12600, then 3 hours
    // and 30 minutes, printed as "-0330".
    const int off = t->offset < 0 ? -t->offset : t->offset;
    zone = fmt::format("{}{:02}{:02}", t->offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  }
  return fmt::format("{:02} {} {:02} {:02}:{:02} {}", c.day, kMonths[c.month - 1], c.year % 100, c.hour, c.minute,
                     zone);
}

// The banner is on by default: only a customisation that sets the flag to false turns it off.
bool ShowBackgroundImage(const std::optional<types::EmailCustomization>& c) {
  if (!c || !c->ShowBackgroundImage) return true;
  return *c->ShowBackgroundImage;
}

// Account fields are off by default, the opposite of the banner: an unset flag hides the field. A
// value of white space alone is hidden as well, so no label stands above a blank.
bool ShowAccountField(const std::optional<bool>& flag, std::string_view value) {
  return flag.value_or(false) && !utils::TrimSpace(value).empty();
}

// Must test the same four fields as AccountDetails, which relies on it both for its null checks
// and for not drawing an empty box. A field added there has to be added here too.
bool ShowAnyAccountDetails(const std::optional<types::EmailCustomization>& c) {
  if (!c || !c->AccountInformationFields || !c->AccountInformationValues) return false;
  const auto& f = *c->AccountInformationFields;
  const auto& v = *c->AccountInformationValues;
  return ShowAccountField(f.AccountID, v.AccountID) || ShowAccountField(f.TenantName, v.TenantName) ||
         ShowAccountField(f.CompanyName, v.CompanyName) || ShowAccountField(f.AliasName, v.AliasName);
}

std::string EventGeneralPage(const SingleMessageData& d) {
  std::string content = Heading(d.EventTitle) + "<p style=\"margin:0 0 16px;\"><b>" + EscapeHTML(d.ItemName) + "</b></p>\n";
  // A failure puts the message in the red box with the error text below it; otherwise the message
  // is a plain paragraph and ErrorMessage is not shown.
  if (d.IsFailure) {
    content += RedBox(d.EventMessage, d.ErrorMessage);
  } else {
    content += "<p style=\"margin:0;\">" + EscapeHTML(d.EventMessage) + "</p>\n";
  }
  content += IgnoreLine();
  // Here the account box follows the button, while DetailsPage puts it before the button.
  if (d.DisplayEventsLink) content += Button(d.UiUrl, "View Event");
  content += AccountDetails(d.EmailCustomization);
  return Page({Header(d.EmailCustomization), content, Footer(d.EmailCustomization),
               Trailer(d.Year, d.To, d.To.Name.empty() ? d.To.Email : d.To.Name)});
}

// The payload fields are read with P, so both detail rows appear even when a field is missing. A
// ttl_in_min of "60" reads "60 Minutes". The button has no condition here, and the trailer shows
// the address, not the name.
std::string RequestAccessPage(const SingleMessageData& d) {
  std::string content = Heading("Request for access") + "<p style=\"margin:0 0 16px;\"><b>" +
                        EscapeHTML(P(d.Payload, {"userName"})) + "</b> has requested access to <b>" +
                        EscapeHTML(d.ItemName) + "</b>. Please click on the link below to review this request.</p>\n" +
                        Detail("Duration of Requested Access", P(d.Payload, {"ttl_in_min"}) + " Minutes") +
                        Detail("Reason for Request", P(d.Payload, {"comment"})) + IgnoreLine() +
                        Button(d.UiUrl, "Review request") + AccountDetails(d.EmailCustomization);
  return Page({Header(d.EmailCustomization), content, Footer(d.EmailCustomization), Trailer(d.Year, d.To, d.To.Email)});
}

// Informs only: there is no button, since the page asks for no action. A missing comment leaves
// the "Justification" label with an empty value.
std::string ApplyJustificationPage(const SingleMessageData& d) {
  std::string content = Heading("Justification Provided") + "<p style=\"margin:0 0 16px;\"><b>" +
                        EscapeHTML(P(d.Payload, {"userName"})) + "</b> has provided justification to connect to <b>" +
                        EscapeHTML(d.ItemName) + "</b> via Trellant.</p>\n" +
                        Detail("Justification", P(d.Payload, {"comment"})) + IgnoreLine() +
                        AccountDetails(d.EmailCustomization);
  return Page({Header(d.EmailCustomization), content, Footer(d.EmailCustomization), Trailer(d.Year, d.To, d.To.Name)});
}

// The message text comes from the payload's nested info field, not from EventMessage. The page has
// neither the ignore line nor a button.
std::string UsageUnusedPage(const SingleMessageData& d) {
  std::string content = Heading(d.EventTitle) +
                        NameAndMessage(d.ItemName, P(d.Payload, {"usage_event_payload", "info"})) +
                        AccountDetails(d.EmailCustomization);
  return Page({Header(d.EmailCustomization), content, Footer(d.EmailCustomization), Trailer(d.Year, d.To, d.To.Name)});
}

std::string CertificateExpiredPage(const SingleMessageData& d) {
  const auto& p = d.Payload;
  std::string content = Heading(d.EventTitle) + NameAndMessage(d.ItemName, d.EventMessage) +
                        OptionalDetail("Expiration Date", Present(p, {"certificate_details", "expires_at"}), true) +
                        OptionalDetail("Description", Present(p, {"certificate_details", "description"}));
  // The button is shown whatever DisplayEventsLink says; the content is moved, as DetailsPage
  // takes it by value and extends it.
  return DetailsPage(d, std::move(content), true);
}

std::string AuthMethodExpiredPage(const SingleMessageData& d) {
  const auto& p = d.Payload;
  std::string content = Heading(d.EventTitle) + NameAndMessage(d.ItemName, d.EventMessage) +
                        OptionalDetail("Expiration Date", Present(p, {"auth_method_details", "expires_at"}), true);
  // ItemDisplayID is a plain string and not a payload field, so its emptiness is tested here
  // instead of through OptionalDetail. The position keeps it between the date and the description.
  if (!d.ItemDisplayID.empty()) content += Detail("Access ID", d.ItemDisplayID);
  content += OptionalDetail("Description", Present(p, {"auth_method_details", "description"}));
  return DetailsPage(d, std::move(content), true);
}

// The bold name is the certificate's name from the payload, not ItemName. If it is missing the
// bold part is empty, whereas the rows below disappear when their values are absent.
std::string GatewayCertExpiredPage(const SingleMessageData& d) {
  const auto& p = d.Payload;
  std::string content =
      Heading(d.EventTitle) + NameAndMessage(P(p, {"gateway_certificate_details", "certificate_name"}), d.EventMessage) +
      OptionalDetail("Gateway", Present(p, {"gateway_certificate_details", "gateway_cluster_id"})) +
      OptionalDetail("Common Name", Present(p, {"gateway_certificate_details", "common_name"})) +
      OptionalDetail("Expiration Date", Present(p, {"gateway_certificate_details", "expiration_date"}), true);
  return DetailsPage(d, std::move(content), true);
}

// Built like the gateway page, but from its own payload object and with the injector's name in
// bold.
std::string InjectorCertExpiredPage(const SingleMessageData& d) {
  const auto& p = d.Payload;
  std::string content =
      Heading(d.EventTitle) + NameAndMessage(P(p, {"injector_certificate_details", "injector_name"}), d.EventMessage) +
      OptionalDetail("Installation", Present(p, {"injector_certificate_details", "installation_id"})) +
      OptionalDetail("Namespace", Present(p, {"injector_certificate_details", "injector_namespace"})) +
      OptionalDetail("Expiration Date", Present(p, {"injector_certificate_details", "expiration_date"}), true);
  return DetailsPage(d, std::move(content), true);
}

std::string ClientExceededLimitPage(const SingleMessageData& d) {
  std::string content =
      Heading("Exceeding Client Detected") + "<p style=\"margin:0;\">" + EscapeHTML(d.EventMessage) + "</p>\n";
  // Unlike the expiry pages that use DetailsPage, this one shows the button only when
  // DisplayEventsLink is set.
  return DetailsPage(d, std::move(content), d.DisplayEventsLink);
}

std::string UidTokenAboutToExpirePage(const SingleMessageData& d) {
  const auto& p = d.Payload;
  constexpr std::string_view k = "uid_token_about_to_expire_payload";
  std::string content = Heading(d.EventTitle) + NameAndMessage(d.ItemName, d.EventMessage) +
                        OptionalDetail("Expiration Date", Present(p, {k, "expires_at"}), true);
  if (!d.ItemDisplayID.empty()) content += Detail("Access ID", d.ItemDisplayID);
  content += OptionalDetail("UID Token ID", Present(p, {k, "uid_token_id"})) +
             OptionalDetail("Comment", Present(p, {k, "comment"})) +
             OptionalDetail("Description", Present(p, {k, "description"})) + IgnoreLine() +
             Button(d.UiUrl, "View Event");
  // The customisation is not consulted: banner and default help footer are fixed, and there is no
  // account box. The ignore line and button are therefore added above, not by DetailsPage, which
  // would apply the customisation.
  return Page({Banner(), content, NeedHelp(), Trailer(d.Year, d.To, d.To.Name)});
}

std::string RateLimitingPage(const SingleMessageData& d) {
  // A missing or empty value prints "N/A" and keeps its row, so the table has the same five rows
  // in every message. The timestamp is shown as received, without DatetimeToString.
  const auto row = [&](std::string_view label, std::string_view key) {
    auto v = Present(d.Payload, {"rate_limit_details", key});
    return "<tr>\n<td style=\"padding:6px 0;font-size:12px;color:#6B6B6B;width:40%;\">" + std::string(label) +
           "</td>\n<td style=\"padding:6px 0;\">" + EscapeHTML(v ? *v : "N/A") + "</td>\n</tr>\n";
  };
  // Both forms are whole table rows, because they are placed directly inside the card's table.
  // Header returns bare blocks and would not be valid there.
  std::string banner = ShowBackgroundImage(d.EmailCustomization) ? "<tr>\n<td>\n" + Banner() + "</td>\n</tr>\n"
                                                                  : "<tr>\n<td style=\"height:100px;\"></td>\n</tr>\n";
  // The outer table has two rows: the first holds the 528px card, the second the footer and
  // trailer below it. The closing tags follow that nesting, so moving a part means moving its row
  // and cell tags with it.
  std::string body =
      Head() +
      "<body style=\"margin:0;padding:0;background-color:#F4F4F4;font-family:Arial,Helvetica,sans-serif;color:#0C0F27;\">\n"
      "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" style=\"background-color:#F4F4F4;\">\n"
      "<tr>\n<td style=\"padding:32px 0 0;\">\n"
      "<table role=\"presentation\" width=\"528\" cellpadding=\"0\" cellspacing=\"0\" "
      "style=\"width:528px;margin:0 auto;background-color:#FFFFFF;border-radius:12px;\">\n" +
      banner + "<tr>\n<td style=\"padding:24px 32px 32px;\">\n" + Heading("Rate Limiting") +
      RedBox(d.EventMessage, "") + "<h2 style=\"font-size:16px;margin:24px 0 8px;\">Event Details</h2>\n" +
      "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\">\n" + row("Account ID", "account_id") +
      row("Access ID", "access_id") + row("Unique Identifier", "unique_identifier") + row("Action", "action") +
      row("Timestamp", "timestamp") + "</table>\n" + AccountDetails(d.EmailCustomization) +
      "</td>\n</tr>\n</table>\n</td>\n</tr>\n<tr>\n<td>\n" + Footer(d.EmailCustomization) +
      Trailer(d.Year, d.To, d.To.Email) + "</td>\n</tr>\n</table>\n</body>\n</html>\n";
  return body;
}

std::string DigestPage(const BulkMessageData& d) {
  // Levels are matched exactly, including case. Any other level gives "", and the amount is then
  // written without a style attribute.
  const auto color = [](std::string_view level) -> std::string {
    if (level == "success") return "color:rgba(71, 154, 125, 1);";
    if (level == "info") return "color:rgba(44, 88, 202, 1);";
    if (level == "warning") return "color:rgba(255, 177, 0, 1);";
    if (level == "error") return "color:rgba(209, 66, 58, 1);";
    return "";
  };
  std::string content = Heading("Morvelin Event Summary");
  // GroupOrdering decides both the order and what appears: a group in Events that it doesn't name
  // is left out, and a name listed twice is printed twice.
  for (const auto& group : d.GroupOrdering) {
    auto it = d.Events.find(group);
    // Skipping empty groups avoids a heading with nothing below it and keeps last at zero or
    // above.
    if (it == d.Events.end() || it->second.empty()) continue;
    const auto& rows = it->second;
    const int64_t last = Minus(static_cast<int64_t>(rows.size()), 1);
    content += "<h2 style=\"font-size:16px;margin:24px 0 8px;\">" + EscapeHTML(group) + "</h2>\n<div>\n";
    for (int64_t i = 0; i < static_cast<int64_t>(rows.size()); ++i) {
      std::string radius;
      // The rows of a group form one box, so only its outer corners are round. With three rows,
      // the first rounds its top, the second nothing, the third its bottom; a single row is both
      // first and last and rounds all four, which is why that case is tested first.
      if (last == 0) {
        radius = "border-radius:8px;";
      } else if (i == 0) {
        radius = "border-radius:8px 8px 0 0;";
      } else if (i == last) {
        radius = "border-radius:0 0 8px 8px;";
      }
      // Each row after the first drops its top border, or it would double the line under the row
      // above. This works because the text is placed after the border shorthand below, which would
      // otherwise set the top border again.
      if (i > 0) radius += "border-top:0;";
      const auto& r = rows[static_cast<size_t>(i)];
      const std::string amountStyle = color(r.EventLevel);
      content += "<div style=\"border:1px solid #E0E0E0;" + radius + "padding:12px 16px;\">\n<b" +
                 (amountStyle.empty() ? std::string() : " style=\"" + amountStyle + "\"") + ">" +
                 std::to_string(r.Amount) + "</b> " + EscapeHTML(r.EventName) + "\n</div>\n";
    }
    content += "</div>\n";
  }
  content += AccountDetails(d.EmailCustomization);
  return Page({Header(d.EmailCustomization), content, Footer(d.EmailCustomization), Trailer(d.Year, d.To, d.To.Name)});
}

// Uses the same Header, AccountDetails and Footer as the real messages, so the customisation shows
// as it would there. The preview message is escaped, so markup in it appears as text.
std::string CustomizationPreviewPage(const PreviewMessageData& d) {
  std::string content = Heading("Test Email") + "<p style=\"margin:0;\"><b>Preview:</b> " +
                        EscapeHTML(d.PreviewMessage) + "</p>\n" + AccountDetails(d.EmailCustomization);
  return Page({Header(d.EmailCustomization), content, Footer(d.EmailCustomization), Trailer(d.Year, d.To, d.To.Name)});
}

}  // namespace morvelin::noti_forwarder::email
