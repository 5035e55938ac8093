/*
 * Checks the email forwarder, from creating it to the mails it hands over, along with the page
 * functions and the minifier that shape those mails. The sending tests build a forwarder through
 * Fixture and read the result back from a RecordingNotifier shared with it. The page tests walk
 * one table of render functions fed with fixed sample data, plain and customised, and compare the
 * output with stored files, with texts in order, with escaping rules and with the tidy program.
 * The minifier tests are tables of input and exact expected output, so a change in the minifier
 * can also change the stored page files.
 */
#include "noti_forwarder/email/email.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "core/json.h"
#include "core/testing/scratch_dir.h"
#include "core/testing/skip.h"
#include "fake/process.h"
#include "noti_forwarder/email/minify.h"
#include "noti_forwarder/testing/forwarder_testing.h"

namespace morvelin::noti_forwarder::email {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Event;
using testing::Single;

// Takes the place of the mail transport: every message is kept in the order of the calls, so
// sent[0] belongs to the first recipient or the first event.
class RecordingNotifier : public NotifierI {
 public:
  void SendMessageToUser(const GeneralMessage& m) override {
    std::lock_guard lock(mu_);
    sent_.push_back(m);
  }
  // Returns a copy made under the lock, so a list a test already holds does not change when more
  // mail is sent.
  std::vector<GeneralMessage> Sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  // Guards sent_; both methods take it, so the forwarder may call from another thread than the
  // test.
  std::mutex mu_;
  std::vector<GeneralMessage> sent_;
};

// An omitted includeError leaves the option unset, which is a different state from an explicit
// false.
types::EmailNotiForwarderPublicDetails Recipients(std::vector<types::EmailEntry> to, std::optional<bool> includeError = {}) {
  types::EmailNotiForwarderPublicDetails d;
  d.ToEmails = std::move(to);
  d.IncludeError = includeError;
  return d;
}

// Each value sets up one rule: blanks around the sender name for trimming, angle brackets in the
// subject and tenant name for escaping, a company that has a value but is switched off, and an
// alias that is switched on but empty.
types::EmailCustomization Custom() {
  types::EmailCustomization c;
  c.SenderName = "  Ops Team ";
  c.Subject = "Rotation <report>";
  c.ShowBackgroundImage = false;
  c.AccountInformationFields = types::EmailCustomizationAccountInformation{true, true, false, true};
  c.AccountInformationValues = types::EmailCustomizationAccountInformationValues{"acc-1", "Acme <T>", "Hidden Co", ""};
  c.FooterHTML = R"(<p>Questions? <a href="https://help.example.com/ask">Ask us</a></p>)";
  return c;
}

// Holds the notifier by shared pointer, so a test can still read the messages while the forwarder
// also refers to it.
struct Fixture {
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  // A failed creation is reported with its message and yields nullptr. EXPECT is used because the
  // ASSERT macros return without a value and so cannot stand in a function that returns one.
  std::unique_ptr<NotiForwarderI> Make(types::EmailNotiForwarderPublicDetails d) {
    auto f = NewForwarder("https://console.example/events", d, notifier);
    EXPECT_TRUE(f) << (f ? "" : f.error().Message());
    return f ? std::move(*f) : nullptr;
  }
};

// Stores a typed EventPayload in the event. Tests that need raw JSON instead pass it as text in
// the third argument of Event.
duz::EventForwardData WithEventPayload(std::string type, std::string level, duz::EventPayload p) {
  auto e = Event(std::move(type), std::move(level));
  e.Payload = Any::Of(std::move(p));
  return e;
}

// Missing details fail at creation, while a null notifier is accepted there and only reported once
// something is to be sent.
TEST(EmailCreate, Messages) {
  auto none = NewForwarder("u", std::nullopt, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "not specified Email Forwarder open details");
  auto f = NewForwarder("u", Recipients({{"a@example.com", "A"}}), nullptr);
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)->GetType(), "email");
  EXPECT_EQ((*f)->Send(Single(Event("static-secret-updated"))).error().Message(),
            "smtp connection not defined for forwarder");
  // Even an empty bulk gives the connection error, so having no events does not turn a missing
  // notifier into a success.
  EXPECT_EQ((*f)->SendBulk(duz::BulkEventsData{}).error().Message(), "smtp connection not defined for forwarder");
}

// Two recipients give two separate mails in the order of the list, and fields that no
// customisation sets fall back to the defaults.
TEST(EmailSend, OneMailPerRecipientWithDefaultsAndName) {
  Fixture fx;
  auto f = fx.Make(Recipients({{"ann@example.com", "Ann"}, {"bob@example.com", ""}}));
  duz::EventPayload p;
  p.EventMessage = "The value of the secret was updated";
  auto e = WithEventPayload("static-secret-updated", "info", p);
  auto r = f->Send(Single(e));
  ASSERT_TRUE(r) << r.error().Message();
  auto sent = fx.notifier->Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].To.Email, "ann@example.com");
  EXPECT_EQ(sent[0].To.Name, "Ann");
  EXPECT_EQ(sent[1].To.Email, "bob@example.com");
  for (const auto& m : sent) {
    EXPECT_EQ(m.Subject, "Security Notice: Your attention is required");
    EXPECT_EQ(m.SenderName, "Morvelin Security");
    EXPECT_TRUE(m.InlineImages.empty());
    EXPECT_THAT(m.Body, HasSubstr("<b>team/db-pass</b>"));
    // The name must appear without a leading slash; this line catches a page that shows the full
    // path.
    EXPECT_THAT(m.Body, Not(HasSubstr("/team/db-pass")));
    EXPECT_THAT(m.Body, HasSubstr("The value of the secret was updated"));
    // MinifyHTML turns line breaks in running text into single blanks or drops them, so a newline
    // left here would point to a body that was not minified.
    EXPECT_THAT(m.Body, Not(HasSubstr("\n")));
  }
  // event-general shows the name, or the address when there is none.
  EXPECT_THAT(sent[0].Body, HasSubstr(">Ann</a>"));
  // Bob has an empty name, so the page links his address where Ann's mail shows her name.
  EXPECT_THAT(sent[1].Body, HasSubstr(">bob@example.com</a>"));

  // A subject or sender name made only of white space counts as not set and gives the default. A
  // real one is trimmed, so "  Ops Team " becomes "Ops Team". The subject keeps its angle brackets
  // unescaped, as it is a mail header and not HTML.
  auto blank = Custom();
  blank.Subject = "   ";
  blank.SenderName = "\t";
  EXPECT_EQ(ResolveEmailSubject(blank, kDefaultSubject), "Security Notice: Your attention is required");
  EXPECT_EQ(ResolveEmailSenderName(blank), "Morvelin Security");
  EXPECT_EQ(ResolveEmailSubject(Custom(), kDefaultSubject), "Rotation <report>");
  EXPECT_EQ(ResolveEmailSenderName(Custom()), "Ops Team");
}

// An empty recipient list is a success without mail, for a single event and for a bulk alike; it
// must not become an error.
TEST(EmailSend, NoRecipientsSendsNothing) {
  Fixture fx;
  auto f = fx.Make(Recipients({}));
  EXPECT_TRUE(f->Send(Single(Event("certificate-expired"))));
  duz::BulkEventsData bulk;
  bulk.Events = {Event("certificate-expired")};
  EXPECT_TRUE(f->SendBulk(bulk));
  EXPECT_TRUE(fx.notifier->Sent().empty());
}

// All three events carry the same payload, so any difference between the bodies comes from the
// event type alone.
TEST(EmailSend, PageOfTheEventType) {
  Fixture fx;
  auto f = fx.Make(Recipients({{"a@example.com", "A"}}));
  const std::string payload =
      R"({"gateway_certificate_details":{"certificate_name":"gw-cert-1"},"usage_event_payload":{"info":"unused for 30 days"}})";
  for (const char* type : {"kmip-cert-pending-expiration", "usage-unrotated", "static-secret-updated"}) {
    ASSERT_TRUE(f->Send(Single(Event(type, "warning", payload))));
  }
  auto sent = fx.notifier->Sent();
  ASSERT_EQ(sent.size(), 3u);
  // The certificate page names the certificate from the payload instead of the item.
  EXPECT_THAT(sent[0].Body, HasSubstr("<b>gw-cert-1</b>"));
  EXPECT_THAT(sent[1].Body, HasSubstr("<b>team/db-pass</b> unused for 30 days"));
  // The general page ignores both payload parts, even though they are present.
  EXPECT_THAT(sent[2].Body, Not(HasSubstr("gw-cert-1")));
  EXPECT_THAT(sent[2].Body, Not(HasSubstr("unused for 30 days")));
  EXPECT_THAT(sent[2].Body, HasSubstr(">If you weren&#39;t expecting this email, you can ignore it.<"));
}

// The error text appears only when the recipient settings ask for it and the event is a failure.
// The same payload goes through each combination, so only the flag and the event type make the
// difference.
TEST(EmailSend, ErrorTextWhenAsked) {
  Fixture fx;
  auto f = fx.Make(Recipients({{"a@example.com", "A"}}, true));
  duz::EventPayload p;
  p.EventMessage = "Rotation failed";
  // The quotes around rot let the body check below cover escaping as well.
  p.RotatedSecretPayload = types::RotatedSecretEventDetails{"permission denied for user \"rot\""};
  ASSERT_TRUE(f->Send(Single(WithEventPayload("rotated-secret-failure", "error", p))));
  ASSERT_TRUE(f->Send(Single(WithEventPayload("static-secret-updated", "info", p))));
  // With the flag set this type is refused with an error and sends nothing, which is why two
  // mails, not three, are expected below.
  auto rate = f->Send(Single(WithEventPayload("rate-limiting", "error", p)));
  ASSERT_FALSE(rate);
  EXPECT_EQ(rate.error().Message(), "this event type is not supported");
  auto sent = fx.notifier->Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_THAT(sent[0].Body, HasSubstr("background-color:#FCE7E5;"));
  // The event message comes first and the error from the payload second, each in its own element,
  // with quotes written as numeric references.
  EXPECT_THAT(sent[0].Body, HasSubstr("<div>Rotation failed</div><div style=\"margin-top:8px\">permission denied for user &#34;rot&#34;</div>"));
  EXPECT_THAT(sent[1].Body, Not(HasSubstr("permission denied")));
  EXPECT_THAT(sent[1].Body, Not(HasSubstr("#FCE7E5")));

  // Without the flag the failure mail carries no error text.
  Fixture plain;
  auto g = plain.Make(Recipients({{"a@example.com", "A"}}));
  ASSERT_TRUE(g->Send(Single(WithEventPayload("rotated-secret-failure", "error", p))));
  // The forwarder with the flag refused this same event; without it the event is accepted.
  ASSERT_TRUE(g->Send(Single(WithEventPayload("rate-limiting", "error", p))));
  EXPECT_THAT(plain.notifier->Sent()[0].Body, Not(HasSubstr("permission denied")));
}

// A payload that is valid JSON but an array is refused, since the pages look values up by key.
// JSON null passes, as it stands for no payload at all.
TEST(EmailSend, PayloadThatIsNoObject) {
  Fixture fx;
  auto f = fx.Make(Recipients({{"a@example.com", "A"}}));
  auto r = f->Send(Single(Event("certificate-expired", "warning", R"(["a"])")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to convert payload to map");
  EXPECT_TRUE(f->Send(Single(Event("certificate-expired", "warning", "null"))));
}

// Events of different types can share one digest line: three certificate-expired and two
// kmip-cert-expired events merge into a single "Expired" entry with the amount 5.
TEST(EmailDigest, GroupsAndCounts) {
  std::vector<duz::EventForwardData> events;
  for (int i = 0; i < 3; ++i) events.push_back(Event("certificate-expired", "error"));
  for (int i = 0; i < 2; ++i) events.push_back(Event("kmip-cert-expired", "warning"));
  events.push_back(Event("request-access", "info"));
  auto d = DigestData(events);
  // The ordering also lists groups that have no event, here "Auth Method Expiration" and "Other",
  // whereas the Events map below holds only groups that got one.
  EXPECT_THAT(d.GroupOrdering, ElementsAre("Certificate Digest", "Auth Method Expiration", "Access Request", "Other"));
  ASSERT_EQ(d.Events.count("Certificate Digest"), 1u);
  const auto& certs = d.Events.at("Certificate Digest");
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(certs[0].EventName, "Expired");
  EXPECT_EQ(certs[0].Amount, 5);
  // The merged line is marked error although the two kmip events are warnings.
  EXPECT_EQ(certs[0].EventLevel, "error");
  EXPECT_EQ(d.Events.count("Access Request"), 1u);
  EXPECT_EQ(d.Events.count("Other"), 0u);

  // A type that has no group of its own lands in "Other", and two equal events there still count
  // as one line with the amount 2.
  auto other = DigestData({Event("secret-sync", "info"), Event("secret-sync", "info")});
  ASSERT_EQ(other.Events.size(), 1u);
  EXPECT_EQ(other.Events.begin()->first, "Other");
  EXPECT_EQ(other.Events.begin()->second[0].Amount, 2);

  Fixture fx;
  auto f = fx.Make(Recipients({{"a@example.com", "A"}}));
  duz::BulkEventsData bulk;
  bulk.Events = events;
  ASSERT_TRUE(f->SendBulk(bulk));
  auto sent = fx.notifier->Sent();
  // A bulk of six events makes one mail for the one recipient, not one per event.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_THAT(sent[0].Body, HasSubstr("<b style=\"color:rgba(209,66,58,1)\">5</b> Expired"));
  EXPECT_THAT(sent[0].Body, HasSubstr(">Certificate Digest</h2>"));
  // "Other" is in the ordering but received no event, so its heading must not be drawn.
  EXPECT_THAT(sent[0].Body, Not(HasSubstr(">Other</h2>")));
}

// Covers the four outcomes: no customisation stays none, an accepted footer is stored in its
// cleaned form, a refused one is replaced by the default, and an absent one leaves the rendered
// footer empty.
TEST(EmailCustomizationPreparation, FooterCleanedOrDefault) {
  EXPECT_FALSE(PrepareEmailCustomizationForRendering(std::nullopt));
  auto kept = PrepareEmailCustomizationForRendering(Custom());
  // The expected text comes from the sanitiser itself, so this checks that its result is used and
  // not what its cleaning rules are.
  EXPECT_EQ(kept->RenderedFooterHTML, types::SanitizeEmailCustomizationFooterHTML(*Custom().FooterHTML).value().first);
  auto rejected = Custom();
  rejected.FooterHTML = "<script>alert(1)</script>";
  EXPECT_EQ(PrepareEmailCustomizationForRendering(rejected)->RenderedFooterHTML, types::DefaultEmailFooterHTML());
  auto absent = Custom();
  absent.FooterHTML.reset();
  EXPECT_EQ(PrepareEmailCustomizationForRendering(absent)->RenderedFooterHTML, "");
}

// Times keep the offset they were written with and are not converted: 23:05 at +02:00 stays 23:05
// and shows +0200, while Z shows as UTC. Seconds are cut, not rounded, so 14:07:59 gives 14:07.
// Text that is no time comes back unchanged.
TEST(EmailFunctions, Table) {
  EXPECT_EQ(DatetimeToString("2024-03-05T14:07:59Z"), "05 Mar 24 14:07 UTC");
  EXPECT_EQ(DatetimeToString("2024-12-31T23:05:00+02:00"), "31 Dec 24 23:05 +0200");
  EXPECT_EQ(DatetimeToString("yesterday"), "yesterday");
  EXPECT_EQ(Minus(3, 1), 2);
  // Without a customisation, or with one that makes no choice, the image is shown; it takes an
  // explicit false to hide it.
  EXPECT_TRUE(ShowBackgroundImage(std::nullopt));
  EXPECT_TRUE(ShowBackgroundImage(types::EmailCustomization{}));
  EXPECT_FALSE(ShowBackgroundImage(Custom()));
  EXPECT_TRUE(ShowAccountField(true, "x"));
  // An account field needs both its flag set to true and a value that is not blank. An unset flag
  // hides the field, the opposite default to the background image.
  EXPECT_FALSE(ShowAccountField(true, " \t"));
  EXPECT_FALSE(ShowAccountField(false, "x"));
  EXPECT_FALSE(ShowAccountField(std::nullopt, "x"));
  // One visible field is enough, and here the account ID is both on and filled.
  EXPECT_TRUE(ShowAnyAccountDetails(Custom()));
  auto off = Custom();
  off.AccountInformationFields = types::EmailCustomizationAccountInformation{false, false, false, false};
  EXPECT_FALSE(ShowAnyAccountDetails(off));
  EXPECT_FALSE(ShowAnyAccountDetails(types::EmailCustomization{}));
}

// White space next to block tags goes, while one blank stays where words would otherwise join. In
// the span row the blank inside the element is kept and the one after it dropped, because two in a
// row would show as one.
TEST(EmailMinify, HtmlKeepsEveryWordAndItsBlank) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"  <div>\n  <b>a</b>  b\t\tc\n</div>\n  ", "<div><b>a</b> b c</div>"},
      {"<p>\n <b>Ann</b>  has   asked </p>", "<p><b>Ann</b> has asked</p>"},
      // A blank between two inline elements is a blank between two words.
      {"<p><b>a</b> <i>b</i></p>", "<p><b>a</b> <i>b</i></p>"},
      {"<p><span>x </span> y</p>", "<p><span>x </span>y</p>"},
      {"<p>go <img src=\"i.png\" alt=\"i\"> now</p>", "<p>go <img src=\"i.png\" alt=\"i\"> now</p>"},
      {"<p>Hello <!-- note --> world</p>", "<p>Hello world</p>"},
      {"<p>a &amp; b&nbsp; c</p>", "<p>a &amp; b&nbsp; c</p>"},
      {"<table>\n <tr>\n  <td> a </td>\n  <td>b</td>\n </tr>\n</table>", "<table><tr><td>a</td><td>b</td></tr></table>"},
      {"one<br>\n two", "one<br>two"},
      {"<pre>  a\n   b </pre>", "<pre>  a\n   b </pre>"},
      {"<textarea>  x  </textarea>", "<textarea>  x  </textarea>"},
      {"<!DOCTYPE  html>\n<html>\n<head>\n<title>\n  The  page </title>\n</head><body> x </body></html>",
       "<!DOCTYPE html><html><head><title>The page</title></head><body>x</body></html>"},
      {"<a   href='/x?a=\"1\"'   class=\" k  l \">t</a>", "<a href='/x?a=\"1\"' class=\"k l\">t</a>"},
      {"<!--[if mso]><table><tr><td><![endif]-->\n<p>x</p>", "<!--[if mso]><table><tr><td><![endif]--><p>x</p>"},
      {"a < b", "a < b"},
      {"x", "x"},
      {"", ""},
  };
  // The input is added to the message, as the rows have no names to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(MinifyHTML(c.in), c.want) << c.in;
}

// Content in another language inside the page goes through its own minifier, chosen by element,
// type attribute or attribute name. An unknown type such as text/template keeps its content byte
// for byte.
TEST(EmailMinify, EmbeddedStylesScriptsJsonAndSvg) {
  // The first row uses a named raw string delimiter because its expected style ends in a closing
  // parenthesis followed by a quote, which would end a plain raw string early.
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {R"x(<div style=" margin: 0 auto ; color : rgba(1, 2, 3, 1); ">x</div>)x",
       R"x(<div style="margin:0 auto;color:rgba(1,2,3,1)">x</div>)x"},
      {R"(<p style="font-family: &quot;Open Sans&quot;, Arial">x</p>)",
       R"(<p style="font-family:&#34;Open Sans&#34;,Arial">x</p>)"},
      {"<style>\n/* layout */\n.a > .b , p { color : red ; margin : 0 }\n"
       "@media (max-width: 600px) { .a { width : calc(100% - 2px) !important ; } }\n</style>",
       "<style>.a>.b,p{color:red;margin:0}@media (max-width:600px){.a{width:calc(100% - 2px)!important}}</style>"},
      {"<script>\n// count\nvar a = 1 ;\nif (a) { a = a + 1 }\nvar s = \"a  b\" // keep\n</script>",
       "<script>var a=1;if(a){a=a+1}\nvar s=\"a  b\"</script>"},
      {"<button onclick=\"go( 1 ,  'x  y' )\">Go</button>", "<button onclick=\"go(1,'x  y')\">Go</button>"},
      {R"(<script type="application/ld+json">{ "a" : [1, 2], "b": "x y" }</script>)",
       R"(<script type="application/ld+json">{"a":[1,2],"b":"x y"}</script>)"},
      {"<script type=\"text/template\">  <b> x </b> </script>", "<script type=\"text/template\">  <b> x </b> </script>"},
      {"<p>see <svg width=\"10\" viewBox=\"0 0  10 10\">\n  <!-- c -->\n  <path d=\"M 0 0 L 10 , 10\" "
       "style=\"fill : red;\"/>\n  <text x=\"1\">a  <tspan>b</tspan></text>\n</svg> here</p>",
       "<p>see <svg width=\"10\" viewBox=\"0 0 10 10\"><path d=\"M 0 0 L 10,10\" style=\"fill:red\"/>"
       "<text x=\"1\">a <tspan>b</tspan></text></svg> here</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(MinifyHTML(c.in), c.want) << c.in;
}

// The type is matched without regard to case and without its parameters. A type with no minifier
// gives no result, so the caller can tell that apart from content that was already short.
TEST(EmailMinify, ByMediaType) {
  // After a semicolon the slash starts a regular expression, so its two blanks stay. In the next
  // check the slash follows the name x and is a division, so its blanks go.
  EXPECT_EQ(Minify("text/javascript", "a = b;\n/re  x/.test(c)"), "a=b;/re  x/.test(c)");
  EXPECT_EQ(Minify("application/x-ecmascript", "return  x / 2"), "return x/2");
  EXPECT_EQ(Minify("Application/Problem+JSON; charset=utf-8", "{ \"a\" : \" \" }"), "{\"a\":\" \"}");
  EXPECT_EQ(Minify("text/css", "a { b : c ; }"), "a{b:c}");
  // Plain XML keeps the two blanks inside a text and drops only text made entirely of white space;
  // SVG, checked next, also joins blanks inside texts.
  EXPECT_EQ(Minify("application/atom+xml", "<?xml version=\"1.0\"?>\n<a>\n  <!-- c -->\n  <b>t  x</b>\n</a>\n"),
            "<?xml version=\"1.0\"?><a><b>t  x</b></a>");
  EXPECT_EQ(Minify("image/svg+xml", "<svg>\n <title> A  chart </title>\n</svg>"), "<svg><title>A chart</title></svg>");
  EXPECT_EQ(Minify("text/html", "<p> a </p>"), "<p>a</p>");
  EXPECT_FALSE(Minify("text/plain", "a  b"));
  // Guards against matching by prefix: the name has to be exactly javascript.
  EXPECT_FALSE(Minify("application/javascript2", "a  b"));
}

// ---- the pages against their golden files ----

constexpr const char* kHostile = R"(<script>alert("x")</script> & 'q')";

// One set of data serves all single-event pages, so each page finds its own part of the payload
// and must leave the rest alone. The year is fixed so that the stored pages do not change with the
// calendar.
SingleMessageData PageData(bool customised) {
  SingleMessageData d;
  d.Year = 2026;
  d.ItemName = "team/db-pass";
  d.ItemDisplayID = "p-abc123";
  d.UiUrl = "https://console.example/events?x=1&y=2";
  // The apostrophe in the name makes the pages show whether it is escaped, as O&#39;Neil.
  d.To = EmailUser{"Ann O'Neil", "ann@example.com"};
  d.EventTitle = "Certificate Expired";
  d.EventMessage = std::string("has expired ") + kHostile;
  d.DisplayEventsLink = true;
  d.IsFailure = true;
  d.ErrorMessage = "error text";
  // Every nested object has its own date, from 5 March for the certificate to 1 June for the
  // token, so a page that reads the wrong object shows a wrong date. The rate limit details leave
  // out the access ID on purpose of the N/A check.
  const std::string payload = std::string(R"({
    "userName": "Bob <b>", "comment": "need \"it\"", "ttl_in_min": 30,
    "usage_event_payload": {"info": "was not used for 90 days"},
    "certificate_details": {"expires_at": "2024-03-05T14:07:00Z", "description": "web cert"},
    "auth_method_details": {"expires_at": "2024-03-06T08:00:00Z", "description": "api key"},
    "gateway_certificate_details": {"certificate_name": "gw-cert", "gateway_cluster_id": "gw-7",
                                    "common_name": "gw.example.com", "expiration_date": "2024-04-01T00:00:00Z"},
    "injector_certificate_details": {"injector_name": "inj", "installation_id": "inst-1",
                                     "injector_namespace": "ns", "expiration_date": "2024-05-01T10:30:00Z"},
    "uid_token_about_to_expire_payload": {"expires_at": "2024-06-01T00:00:00Z", "uid_token_id": "u-9",
                                          "comment": "ci token", "description": "build"},
    "rate_limit_details": {"account_id": "acc-1", "unique_identifier": "id-1", "action": "list", "timestamp": "now"}
  })");
  // The text above must stay a JSON object, as the result is dereferenced directly.
  d.Payload = *json::ParseAny(payload).value().As<AnyMap>();
  if (customised) d.EmailCustomization = PrepareEmailCustomizationForRendering(Custom());
  return d;
}

// The name ties three things together: the row in Pages, the stored file and the key in the table
// of expected texts.
struct NamedPage {
  std::string name;
  std::string (*raw)(bool customised);  // as rendered, before the minifier
  std::string render(bool customised) const { return MinifyHTML(raw(customised)); }
};

// The page is a template argument, so each instance is a plain function that fits the raw pointer
// of NamedPage.
template <EventPage page>
std::string RawPage(bool customised) {
  return page(PageData(customised));
}
// For tests that want one particular page in its final form without looking it up by name.
template <EventPage page>
std::string Render(bool customised) {
  return MinifyHTML(RawPage<page>(customised));
}

// Mixes the levels error, warning, success and unknown, and puts two different lines into the
// certificate group, shown as "3 Expired 1 About to expire".
std::string RawDigest(bool customised) {
  std::vector<duz::EventForwardData> events;
  for (int i = 0; i < 3; ++i) events.push_back(Event("certificate-expired", "error"));
  events.push_back(Event("certificate-pending-expiration", "warning"));
  events.push_back(Event("auth-method-expired", "success"));
  events.push_back(Event("secret-sync", "unknown"));
  auto d = DigestData(events);
  // DigestData only gets the events, so the year, the recipient and the customisation are set on
  // its result afterwards.
  d.Year = 2026;
  d.To = EmailUser{"Ann", "ann@example.com"};
  if (customised) d.EmailCustomization = PrepareEmailCustomizationForRendering(Custom());
  return DigestPage(d);
}

// Uses the hostile text as the preview message, so the escaping test reaches this page too.
std::string RawPreview(bool customised) {
  PreviewMessageData d;
  d.Year = 2026;
  d.To = EmailUser{"Ann", "ann@example.com"};
  d.PreviewMessage = kHostile;
  if (customised) d.EmailCustomization = PrepareEmailCustomizationForRendering(Custom());
  return CustomizationPreviewPage(d);
}

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
// A new row also needs an entry in the table of expected texts and two stored files, one plain and
// one customised.
const std::vector<NamedPage>& Pages() {
  static const std::vector<NamedPage> pages = {
      {"event-general", RawPage<EventGeneralPage>},
      {"request-access", RawPage<RequestAccessPage>},
      {"apply-justification", RawPage<ApplyJustificationPage>},
      {"usage-unused", RawPage<UsageUnusedPage>},
      {"certificate-expired", RawPage<CertificateExpiredPage>},
      {"rate-limiting", RawPage<RateLimitingPage>},
      {"auth-method-expired", RawPage<AuthMethodExpiredPage>},
      {"uid-token-about-to-expire", RawPage<UidTokenAboutToExpirePage>},
      {"gateway-cert-expired", RawPage<GatewayCertExpiredPage>},
      {"injector-cert-expired", RawPage<InjectorCertExpiredPage>},
      {"client-exceeded-limit", RawPage<ClientExceededLimitPage>},
      {"digest", RawDigest},
      {"email_customization_preview", RawPreview},
  };
  return pages;
}

// The digest page, for example, is stored as digest.html and, customised, as digest-custom.html.
// The folder comes from a macro set by the build.
std::string GoldenPath(const std::string& name, bool customised) {
  return std::string(MORVELIN_EMAIL_GOLDEN_DIR) + "/" + name + (customised ? "-custom" : "") + ".html";
}

// Compares each page byte for byte in both forms. When the update variable is set, the files are
// rewritten and nothing is compared, so the changed files need to be read before they are kept.
TEST(EmailPages, MatchTheirGoldenFiles) {
  // Only the presence of the variable counts; an empty value switches updating on as well.
  const bool update = std::getenv("MORVELIN_UPDATE_EMAIL_GOLDEN") != nullptr;
  for (const auto& p : Pages()) {
    for (bool customised : {false, true}) {
      const std::string page = p.render(customised);
      const std::string path = GoldenPath(p.name, customised);
      if (update) {
        // The newline is added to the file only, and the comparison below adds the same one to the
        // page.
        std::ofstream(path, std::ios::binary) << page << "\n";
        continue;
      }
      std::ifstream in(path, std::ios::binary);
      // An absent file ends the test here, while a differing one is only recorded, so one run
      // lists every page that changed.
      ASSERT_TRUE(in) << "missing golden file " << path;
      std::stringstream want;
      want << in.rdbuf();
      EXPECT_EQ(page + "\n", want.str()) << path;
    }
  }
}

// Compares the frame around each page with and without a customisation: banner, footer and account
// details.
TEST(EmailPages, CustomisationParts) {
  for (const auto& p : Pages()) {
    const std::string plain = p.render(false);
    const std::string custom = p.render(true);
    // This page keeps the standard banner and footer and shows no account details even when it is
    // given a customisation, so it is held to the plain expectations in both forms.
    const bool fixedFrame = p.name == "uid-token-about-to-expire";
    SCOPED_TRACE(p.name);
    EXPECT_THAT(plain, HasSubstr("email-banner.png"));
    EXPECT_THAT(plain, HasSubstr("Contact Morvelin Support"));
    EXPECT_THAT(plain, Not(HasSubstr("Account Details")));
    if (fixedFrame) {
      EXPECT_THAT(custom, HasSubstr("email-banner.png"));
      EXPECT_THAT(custom, HasSubstr("Contact Morvelin Support"));
      EXPECT_THAT(custom, Not(HasSubstr("Account Details")));
      continue;
    }
    EXPECT_THAT(custom, Not(HasSubstr("email-banner.png")));
    // With the image switched off the frame has an element of fixed height and no banner.
    EXPECT_THAT(custom, HasSubstr("style=\"height:100px\""));
    EXPECT_THAT(custom, HasSubstr(R"(Questions? <a href="https://help.example.com/ask")"));
    EXPECT_THAT(custom, Not(HasSubstr("Contact Morvelin Support")));
    // Account ID and Tenant Name are shown; the company is off and the alias blank.
    EXPECT_THAT(custom, HasSubstr(">Account ID</div><div style=\"font-weight:bold\">acc-1</div>"));
    EXPECT_THAT(custom, HasSubstr(">Acme &lt;T&gt;</div>"));
    EXPECT_THAT(custom, Not(HasSubstr("Hidden Co")));
    // The alias is switched on but its value is empty, so its label has to stay away too.
    EXPECT_THAT(custom, Not(HasSubstr("Account Alias")));
  }
}

// The text a reader sees: the tags of blocks as line breaks, other tags as
// nothing, every run of white space as one blank.
std::string VisibleText(std::string_view html) {
  // Table cells count as blocks, so the texts of two neighbouring cells come out as "a b" and not
  // as "ab". Inline tags are missing here and vanish without a blank, so a blank lost beside them
  // shows up in the comparison.
  static const std::set<std::string> blocks = {"html", "head", "body", "div", "p", "h1", "h2", "table", "tbody",
                                               "tr", "td", "th", "br", "title", "meta", "ul", "li"};
  std::string flat;
  for (size_t i = 0; i < html.size();) {
    if (html[i] != '<') {
      flat += html[i++];
      continue;
    }
    // A tag is taken to end at the first closing bracket, so a page given to this function must
    // not have one inside an attribute value.
    const size_t end = html.find('>', i);
    // The slash is skipped so that opening and closing tags yield the same name. A comment opener
    // yields an empty name, which is not in the set and adds nothing.
    size_t b = i + 1 + (html[i + 1] == '/' ? 1 : 0);
    size_t e = b;
    while (e < end && std::isalnum(static_cast<unsigned char>(html[e]))) ++e;
    std::string name(html.substr(b, e - b));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (blocks.count(name)) flat += '\n';
    i = end + 1;
  }
  std::string out;
  bool space = false;
  for (char c : flat) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    // A blank is written only once a visible character follows, so the result has none at either
    // end.
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Compares the reader's text before and after minifying, so a blank lost between two words fails
// here even if the stored files were updated with it. The size check makes sure the minifier did
// shorten the page.
TEST(EmailPages, MinifyingKeepsTheirText) {
  for (const auto& p : Pages()) {
    for (bool customised : {false, true}) {
      SCOPED_TRACE(p.name + (customised ? " (customised)" : ""));
      const std::string raw = p.raw(customised);
      const std::string minified = p.render(customised);
      EXPECT_LT(minified.size(), raw.size());
      EXPECT_EQ(VisibleText(minified), VisibleText(raw));
    }
  }
}

// The fixed texts of every page, in the order the page shows them, as the
// pages' description words them (data values of PageData in between).
TEST(EmailPages, ShowTheirTextsInOrder) {
  // VisibleText leaves character references as they are, so the expected texts spell an apostrophe
  // as &#39;.
  const std::string ignore = "If you weren&#39;t expecting this email, you can ignore it.";
  const std::string help = "Need help? Contact Morvelin Support";
  const std::string madeBy = "Made by Morvelin &bull; sent to ";
  const std::map<std::string, std::vector<std::string>> want = {
      {"event-general",
       {"Certificate Expired", "team/db-pass", "has expired", "error text", ignore, "View Event", help,
        madeBy + "Ann O&#39;Neil", "2026"}},
      {"request-access",
       {"Request for access", "Bob &lt;b&gt; has requested access to team/db-pass",
        "Please click on the link below to review this request.", "Duration of Requested Access", "30 Minutes",
        "Reason for Request", "need &#34;it&#34;", ignore, "Review request", help, madeBy + "ann@example.com"}},
      {"apply-justification",
       {"Justification Provided", "Bob &lt;b&gt; has provided justification to connect to team/db-pass via Trellant.",
        "Justification need &#34;it&#34;", ignore, help, madeBy + "Ann O&#39;Neil"}},
      {"usage-unused", {"Certificate Expired", "team/db-pass was not used for 90 days", help}},
      {"certificate-expired",
       {"Certificate Expired", "team/db-pass has expired", "Expiration Date 05 Mar 24 14:07 UTC", "Description web cert",
        ignore, "View Event", help}},
      {"rate-limiting",
       {"Rate Limiting", "has expired", "Event Details", "Account ID acc-1", "Access ID N/A",
        "Unique Identifier id-1", "Action list", "Timestamp now", help, madeBy + "ann@example.com"}},
      {"auth-method-expired",
       {"Certificate Expired", "team/db-pass has expired", "Expiration Date 06 Mar 24 08:00 UTC",
        "Access ID p-abc123", "Description api key", ignore, "View Event", help}},
      {"uid-token-about-to-expire",
       {"Certificate Expired", "team/db-pass has expired", "Expiration Date 01 Jun 24 00:00 UTC",
        "Access ID p-abc123", "UID Token ID u-9", "Comment ci token", "Description build", ignore, "View Event",
        help}},
      {"gateway-cert-expired",
       {"Certificate Expired", "gw-cert has expired", "Gateway gw-7", "Common Name gw.example.com",
        "Expiration Date 01 Apr 24 00:00 UTC", ignore, "View Event", help}},
      {"injector-cert-expired",
       {"Certificate Expired", "inj has expired", "Installation inst-1", "Namespace ns",
        "Expiration Date 01 May 24 10:30 UTC", ignore, "View Event", help}},
      {"client-exceeded-limit", {"Exceeding Client Detected", "has expired", ignore, "View Event", help}},
      {"digest",
       {"Morvelin Event Summary", "Certificate Digest 3 Expired 1 About to expire", "Auth Method Expiration",
        "Other", help, madeBy + "Ann"}},
      {"email_customization_preview", {"Test Email", "Preview:", help, madeBy + "Ann"}},
  };
  for (const auto& p : Pages()) {
    SCOPED_TRACE(p.name);
    // A page without an entry stops the test instead of passing unchecked.
    ASSERT_EQ(want.count(p.name), 1u);
    const std::string text = VisibleText(p.render(false));
    // Each search starts behind the previous match, so a text that appears only earlier on the
    // page counts as out of order.
    size_t at = 0;
    for (const auto& t : want.at(p.name)) {
      const size_t found = text.find(t, at);
      EXPECT_NE(found, std::string::npos) << "missing or out of order: " << t << "\n" << text;
      // After a miss the position stays where it was, so the remaining texts are still checked
      // from the last good match.
      if (found != std::string::npos) at = found + t.size();
    }
  }
}

// Follows a refused footer through to the finished page: the default contact line appears and
// nothing of the refused text does.
TEST(EmailPages, RejectedFooterGivesTheDefaultOne) {
  auto d = PageData(false);
  auto c = Custom();
  c.FooterHTML = "<script>alert(1)</script>";
  d.EmailCustomization = PrepareEmailCustomizationForRendering(c);
  const std::string page = MinifyHTML(EventGeneralPage(d));
  EXPECT_THAT(page, HasSubstr("Contact Morvelin Support"));
  EXPECT_THAT(page, Not(HasSubstr("alert(1)")));
}

// Looks for the markup characters of the sample data in raw form, on every page and in both forms.
// The checks after the loop then prove on single pages that the text is present in escaped form
// and was not simply left out.
TEST(EmailPages, OutsideTextIsEscaped) {
  for (const auto& p : Pages()) {
    for (bool customised : {false, true}) {
      const std::string page = p.render(customised);
      SCOPED_TRACE(p.name);
      // Searched without the closing bracket, so a script element with attributes would be found
      // as well.
      EXPECT_THAT(page, Not(HasSubstr("<script")));
      EXPECT_THAT(page, Not(HasSubstr("Bob <b>")));
      EXPECT_THAT(page, Not(HasSubstr("need \"it\"")));
    }
  }
  const std::string general = Render<EventGeneralPage>(false);
  EXPECT_THAT(general, HasSubstr("&lt;script&gt;alert(&#34;x&#34;)&lt;/script&gt; &amp; &#39;q&#39;"));
  // The ampersand between the query parameters has to be escaped inside the attribute too.
  EXPECT_THAT(general, HasSubstr(R"(href="https://console.example/events?x=1&amp;y=2")"));
  EXPECT_THAT(general, HasSubstr(R"(href="mailto:ann@example.com")"));
  EXPECT_THAT(Render<RequestAccessPage>(false), HasSubstr("<b>Bob &lt;b&gt;</b> has requested access to"));
  EXPECT_THAT(Render<RateLimitingPage>(false), HasSubstr(">Access ID</td><td style=\"padding:6px 0\">N/A</td>"));
  EXPECT_THAT(Render<CertificateExpiredPage>(false), HasSubstr("<div>05 Mar 24 14:07 UTC</div>"));
}

TEST(EmailPages, WellFormedForTidy) {
  const std::string tidy = "/usr/bin/tidy";
  // Asks whether the file may be executed, so a file that is present but not executable counts as
  // not installed.
  if (access(tidy.c_str(), X_OK) != 0) MORVELIN_SKIP_UNLESS_CI("tidy is not installed (scripts/install-deps adds it)");
  const auto dir = std::filesystem::path(test_env::MakeScratchFolder("email-pages"));
  std::filesystem::create_directories(dir);
  for (const auto& p : Pages()) {
    for (bool customised : {false, true}) {
      const auto file = dir / (p.name + (customised ? "-custom" : "") + ".html");
      std::ofstream(file, std::ios::binary) << p.render(customised);
      // With -e tidy only reports on the file and does not write a page of its own; -utf8 sets the
      // encoding it reads.
      auto r = fake::RunProcess(tidy, {"-q", "-e", "-utf8", file.string()});
      // 0: clean, 1: warnings only, 2: errors.
      EXPECT_LT(r.exitCode, 2) << file << "\n" << r.err << r.out;
      EXPECT_THAT(r.err, Not(HasSubstr("Error:"))) << file;
    }
  }
  // The checks in the loop are EXPECTs, so a page that fails still lets the run get to this
  // clean-up.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace morvelin::noti_forwarder::email
