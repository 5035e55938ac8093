/*
 * Drives the SQS queue over real HTTP against a fake SQS server and checks three sides of each
 * behaviour: the result handed to the caller, what the fake received or stored, and the warnings
 * that reached the logger. Time is mostly steered, not awaited: the fake's clock is moved forward
 * for visibility and URL expiry, and an injected clock makes calls look slow. Failures come from
 * scripted replies, wrong keys and a stopped server. Presigned URLs are parsed, fetched with a
 * plain GET and compared with the signature botocore makes. Within a test the order of calls
 * matters, because the fake keeps its queues, clock and request history until the test ends.
 */
#include "infra/mqueue/aws_sqs/aws_sqs.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/testing/skip.h"
#include "core/urlx.h"
#include "fake/aws_sigv4_check.h"
#include "fake/process.h"
#include "fake/sqs/fake_sqs.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/log/log.h"
#include "infra/log/testing.h"
#include "infra/utils/fatal_error.h"

namespace morvelin::mqueue::aws_sqs {
namespace {

using fake::sqs::FakeSqs;

// Gives every test its own fake server and its own recorder, so queues, scripted replies and
// request history cannot leak from one test to the next. `sqs` is null until SetUp has run, so the
// helpers that use it must not be called from a constructor.
class SqsQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    sqs = FakeSqs::Start();
    ASSERT_NE(sqs, nullptr) << "the fake SQS did not start";
    // The logger in force is shared with the code under test, so it is kept here and put back by
    // TearDown. Without that, later tests would go on writing into this test's recorder.
    previous_ = log::GetLogger();
    log::SetLogger(recorder);
  }
  void TearDown() override { log::SetLogger(previous_); }

  // Region, keys and endpoint all come from the fake, since a SigV4 signature depends on the
  // region, the secret and the host: a mismatch in one of them would be refused. Each call builds
  // a new value, so a test can replace the credentials in its copy without touching other queues.
  AwsConfig Aws() const {
    return AwsConfig{.Region = sqs->region,
                     .Credentials = aws_sigv4::StaticCredentials(sqs->credentials),
                     .BaseEndpoint = sqs->Endpoint()};
  }
  // The form of the last request the fake received.
  urlx::Values LastForm() const {
    auto reqs = sqs->Server().Requests();
    // No request so far, or a body that does not parse as a form, gives an empty set. A test that
    // then looks up a parameter gets no values and fails its comparison instead of reading past
    // the end of the request list.
    if (reqs.empty()) return {};
    return urlx::ParseQuery(reqs.back().body).value_or(urlx::Values{});
  }
  // Polls because a warning may arrive after the call that caused it has returned. The wait ends
  // as soon as `want` lines are there and gives up after 4000 rounds of 5 ms, about 20 seconds. On
  // giving up it returns what was recorded, so callers must check the size before they index the
  // lines.
  std::vector<std::string> WarningsAfterWait(size_t want) const {
    for (int i = 0; i < 4000 && recorder->Lines().size() < want; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return recorder->Lines();
  }

  std::unique_ptr<FakeSqs> sqs;
  std::shared_ptr<log::testing::RecordingLogger> recorder = std::make_shared<log::testing::RecordingLogger>();
  Context ctx = context::Background();

 private:
  std::shared_ptr<log::LoggerI> previous_;
};

TEST_F(SqsQueue, ReceiveSettingsAreTheDefaultsOrExactlyTheOnesGiven) {
  // The expected settings are text because they are compared with the values of the posted form,
  // not with the integers of the configuration.
  struct Case {
    const char* name;
    std::vector<Option> options;
    const char *max, *visibility, *wait;
  };
  // The first row pins the defaults of ReceiveMessageConfig. The last one shows that a zero is a
  // real setting in a signed POST and is sent as "0"; a presigned URL treats zeros differently and
  // drops them.
  const std::vector<Case> cases = {
      {"defaults", {}, "10", "30", "20"},
      {"configured", {WithReceiveMessageConfig({3, 3600, 1})}, "3", "3600", "1"},
      {"zeros kept", {WithReceiveMessageConfig({1, 0, 0})}, "1", "0", "0"},
  };
  // The queue is created through a separate object and then read through others. That works
  // because the queue's URL is all that the objects need to have in common.
  auto url = NewMessageQueue(Aws())->CreateQueue(ctx, QueueRequest{.QueueName = "settings"});
  ASSERT_TRUE(url) << url.error().Message();
  for (const auto& c : cases) {
    auto q = NewMessageQueue(Aws(), c.options);
    auto got = q->ReceiveMessage(ctx, *url);
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    auto form = LastForm();
    EXPECT_EQ(form["Action"], std::vector<std::string>{"ReceiveMessage"}) << c.name;
    EXPECT_EQ(form["MaxNumberOfMessages"], std::vector<std::string>{c.max}) << c.name;
    EXPECT_EQ(form["VisibilityTimeout"], std::vector<std::string>{c.visibility}) << c.name;
    EXPECT_EQ(form["WaitTimeSeconds"], std::vector<std::string>{c.wait}) << c.name;
  }
}

TEST_F(SqsQueue, QueueAndMessageLifecycle) {
  // The 30-second visibility time-out is spelled out because the clock steps further down are
  // chosen around it.
  auto q = NewMessageQueue(Aws(), {WithReceiveMessageConfig({10, 30, 20})});
  EXPECT_EQ(q->MQType(), "AWS");
  EXPECT_TRUE(q->IsHealthy());
  EXPECT_NE(std::any_cast<std::shared_ptr<Client>>(q->GetClient()), nullptr);

  auto url = q->CreateQueue(ctx, QueueRequest{.QueueName = "gw-1", .Attributes = {{"MessageRetentionPeriod", "600"}}});
  ASSERT_TRUE(url) << url.error().Message();
  // The client has to return the URL from the XML reply as it stands; the fake's own idea of the
  // URL is the reference.
  EXPECT_EQ(*url, sqs->QueueUrl("gw-1"));
  EXPECT_EQ(sqs->Attributes("gw-1"), (std::map<std::string, std::string>{{"MessageRetentionPeriod", "600"}}));
  auto again = q->GetQueueUrl(ctx, "gw-1");
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again, *url);

  // The body holds "&", "<" and ">" on purpose: it must survive form encoding on the way out and
  // XML unescaping on the way back. A slip in either would change the text compared after the
  // receive.
  auto id = q->SendMessage(ctx, *url, std::string("first & <second>"));
  ASSERT_TRUE(id) << id.error().Message();
  ASSERT_EQ(sqs->Messages("gw-1")->size(), 1u);
  EXPECT_EQ(*id, sqs->Messages("gw-1")->at(0).id);
  EXPECT_EQ(LastForm()["DelaySeconds"], std::vector<std::string>{"0"});

  auto got = q->ReceiveMessage(ctx, *url);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(got->at(0).Body, "first & <second>");
  EXPECT_EQ(got->at(0).MessageId, *id);
  EXPECT_FALSE(got->at(0).ReceiptHandle.empty());
  // Received, it stays hidden for the visibility time-out.
  EXPECT_TRUE(q->ReceiveMessage(ctx, *url)->empty());

  // Put aside for 60 seconds: not back after 31, back after 61.
  ASSERT_TRUE(q->PutMessageAside(ctx, *url, got->at(0).ReceiptHandle, 60));
  // 31 seconds is just past the original 30-second time-out. If PutMessageAside had no effect, the
  // message would be visible here, so an empty receive shows that the 60 seconds replaced the 30.
  sqs->Advance(31);
  EXPECT_TRUE(q->ReceiveMessage(ctx, *url)->empty());
  // 31 + 30 = 61 seconds since the message was put aside, one past the 60 asked for, so it is
  // delivered again. This second delivery brings the receipt handle that the delete below uses.
  sqs->Advance(30);
  auto back = q->ReceiveMessage(ctx, *url);
  ASSERT_TRUE(back && back->size() == 1u);

  // Seconds beyond SQS's 32-bit field are refused, not cut short.
  auto tooLong = q->PutMessageAside(ctx, *url, back->at(0).ReceiptHandle, int64_t{1} << 32);
  // 2^32 is a telling value: cut to 32 bits it would become 0, which SQS takes as "make the
  // message visible now", the opposite of a long delay. The list of actions at the end of the test
  // holds a single ChangeMessageVisibility, so this refusal happens before a request is sent.
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().Message(), "visibility timeout of 4294967296 seconds is out of range");

  ASSERT_TRUE(q->DeleteMessage(ctx, *url, back->at(0).ReceiptHandle));
  EXPECT_TRUE(sqs->Messages("gw-1")->empty());
  // Deleting again with the same handle shows how an SQS error reply is turned into text: action,
  // HTTP status, error code and message, in that order.
  auto stale = q->DeleteMessage(ctx, *url, back->at(0).ReceiptHandle);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().Message(),
            "operation error SQS: DeleteMessage, https response error StatusCode: 400, api error "
            "ReceiptHandleIsInvalid: The input receipt handle \"" +
                back->at(0).ReceiptHandle + "\" is not a valid receipt handle.");

  ASSERT_TRUE(q->DeleteQueue(ctx, *url));
  auto gone = q->GetQueueUrl(ctx, "gw-1");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(),
            "operation error SQS: GetQueueUrl, https response error StatusCode: 400, api error "
            "AWS.SimpleQueueService.NonExistentQueue: The specified queue does not exist for this wsdl version.");
  // The whole history in order proves that each operation costs one request, with no hidden retry
  // or lookup. An operation added or moved above must be mirrored here.
  EXPECT_EQ(sqs->Actions(), (std::vector<std::string>{"CreateQueue", "GetQueueUrl", "SendMessage", "ReceiveMessage",
                                                      "ReceiveMessage", "ChangeMessageVisibility", "ReceiveMessage",
                                                      "ReceiveMessage", "DeleteMessage", "DeleteMessage",
                                                      "DeleteQueue", "GetQueueUrl"}));
}

TEST_F(SqsQueue, RequestsSignedWithOtherKeysAreRefused) {
  AwsConfig wrong = Aws();
  // The access key id stays right and only the secret differs, so the fake recognises the key and
  // the refusal can come only from the signature.
  wrong.Credentials = aws_sigv4::StaticCredentials({sqs->credentials.AccessKeyID, "another-secret", ""});
  auto url = NewMessageQueue(wrong)->CreateQueue(ctx, QueueRequest{.QueueName = "q"});
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().Message(),
            "operation error SQS: CreateQueue, https response error StatusCode: 403, api error "
            "SignatureDoesNotMatch: The request signature we calculated does not match the signature you provided.");
  // The refused call must leave nothing behind: the queue does not exist, which Messages reports
  // as an empty result rather than as an empty list.
  EXPECT_FALSE(sqs->Messages("q"));

  AwsConfig noCreds = Aws();
  // A provider that fails, as opposed to one that returns wrong keys. Its error text must reach
  // the caller behind the name of the operation.
  noCreds.Credentials = [](const http_ex::CancelContext&) -> Result<aws_sigv4::Credentials> {
    return Fail("no profile");
  };
  auto sent = NewMessageQueue(noCreds)->SendMessage(ctx, sqs->QueueUrl("q"), std::string("x"));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().Message(), "operation error SQS: SendMessage, failed to retrieve credentials: no profile");
  // The one action counted is the refused CreateQueue above; the fake records it although the
  // signature was wrong. The SendMessage must not raise the count to two.
  EXPECT_TRUE(sqs->Actions().size() == 1u) << "a call without credentials sends nothing";
}

TEST_F(SqsQueue, UnsupportedOperationsAndWrongRecordsRaiseWithoutARequest) {
  auto q = NewMessageQueue(Aws());
  struct Case {
    const char* name;
    Error err;
    std::string want;
  };
  // Generic because the operations return different Result types. A call that succeeds by mistake
  // becomes the error "no error", which matches no row and so fails the test with a readable
  // message instead of reading an error that is not there.
  auto errOf = [](auto r) { return r ? Error("no error") : r.error(); };
  // The calls run while this table is being built; the loop below only compares the stored errors.
  // The records with the wrong content also check that the message names the type that was found,
  // such as "got int" for 42.
  const std::vector<Case> cases = {
      {"GetQueueStat", errOf(q->GetQueueStat(ctx, "q")), "function is not supported"},
      {"ReceiveMessageStream", errOf(q->ReceiveMessageStream(ctx, QueueRecord(1), nullptr)),
       "function is not supported"},
      {"Close", errOf(q->Close("q")), "function is not supported"},
      {"Destroy", errOf(q->Destroy()), "function is not supported"},
      {"CreateQueue", errOf(q->CreateQueue(ctx, QueueRecord(MessageAccess{}))),
       "Casting Error: expected QueueRequest struct, got MessageAccess"},
      {"SendMessage", errOf(q->SendMessage(ctx, "u", QueueRecord(42))), "Casting Error: expected string message, got int"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.err.Message(), c.want) << c.name;
    // These errors must be marked fatal, so that a caller can tell misuse of the interface from a
    // failure of SQS.
    EXPECT_TRUE(utils::IsFatalError(c.err)) << c.name;
  }
  // An access request of the wrong kind is an ordinary error.
  auto access = q->GetReceiveMessageAccess(ctx, QueueRecord(QueueRequest{}));
  ASSERT_FALSE(access);
  EXPECT_EQ(access.error().Message(), "casting Error: expected MessageAccess struct");
  EXPECT_FALSE(utils::IsFatalError(access.error()));
  // The count covers the whole test, the refused access request included: type checks and
  // unsupported operations are settled before the network is touched.
  EXPECT_EQ(sqs->Server().RequestCount(), 0u);
}

TEST_F(SqsQueue, BadRepliesAreErrors) {
  auto q = NewMessageQueue(Aws());
  auto url = q->CreateQueue(ctx, QueueRequest{.QueueName = "bad"});
  ASSERT_TRUE(url);
  // The fake's ready-made reply is a JSON one, so the content type is changed to match the XML
  // body.
  auto xmlReply = [](int status, std::string body) {
    fake::Reply r = fake::Reply::Json(status, std::move(body));
    r.contentType = "text/xml";
    return r;
  };
  struct Case {
    const char* name;
    fake::Reply reply;
    std::string want;
  };
  // The rows cover a broken document, a well-formed one with the wrong root element, and error
  // replies with and without XML. Where a 500 has no XML, code and message stay empty, which
  // leaves the bare "api error : " in the text.
  std::vector<Case> cases = {
      {"cut document", xmlReply(200, "<SendMessageResponse><SendMessageResult>"),
       "operation error SQS: SendMessage, failed to decode response: "},
      {"another document", xmlReply(200, "<ReceiveMessageResponse/>"),
       "operation error SQS: SendMessage, failed to decode response: unexpected element <ReceiveMessageResponse>"},
      {"error without XML", xmlReply(500, "Internal Failure"),
       "operation error SQS: SendMessage, https response error StatusCode: 500, api error : "},
      {"throttled", xmlReply(400, "<ErrorResponse><Error><Code>Throttling</Code><Message>Rate exceeded</Message>"
                                  "</Error></ErrorResponse>"),
       "operation error SQS: SendMessage, https response error StatusCode: 400, api error Throttling: Rate exceeded"},
  };
  for (auto& c : cases) {
    // Replaces the answer to the next request only, so it must be set again before every send.
    sqs->ReplyNext(c.reply);
    auto id = q->SendMessage(ctx, *url, std::string("m"));
    ASSERT_FALSE(id) << c.name;
    // Only the start is compared, because the cut document's message ends with the XML reader's
    // own wording.
    EXPECT_TRUE(id.error().Message().starts_with(c.want)) << c.name << ": " << id.error().Message();
  }
  // A reply without a result gives empty values, not a failure.
  sqs->ReplyNext(xmlReply(200, "<SendMessageResponse/>"));
  auto empty = q->SendMessage(ctx, *url, std::string("m"));
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(*empty, "");
  // The server gone: the transport's error.
  sqs->Server().Stop();
  auto down = q->SendMessage(ctx, *url, std::string("m"));
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().Message().starts_with("operation error SQS: SendMessage, Post \"")) << down.error().Message();
}

TEST_F(SqsQueue, ReceiveReplyCutAtEveryLengthIsAnErrorOrWholeMessages) {
  auto q = NewMessageQueue(Aws());
  const std::string reply =
      "<ReceiveMessageResponse><ReceiveMessageResult><Message><MessageId>m-1</MessageId><ReceiptHandle>rh-1"
      "</ReceiptHandle><Body>a &amp; b</Body></Message><Message><MessageId>m-2</MessageId><ReceiptHandle>rh-2"
      "</ReceiptHandle><Body>c</Body></Message></ReceiveMessageResult></ReceiveMessageResponse>";
  // Runs from the empty body (n = 0) to the full text. Every shorter cut lacks at least the final
  // ">" of the root element, so it must be refused, even where both messages are already complete.
  // Otherwise a dropped connection could pass for a short but valid list.
  for (size_t n = 0; n <= reply.size(); ++n) {
    fake::Reply r = fake::Reply::Json(200, reply.substr(0, n));
    r.contentType = "text/xml";
    sqs->ReplyNext(r);
    // The queue "any" was not created; the scripted reply is returned in place of a real receive.
    auto got = q->ReceiveMessage(ctx, sqs->QueueUrl("any"));
    if (n < reply.size()) {
      ASSERT_FALSE(got) << "cut at " << n;
      EXPECT_TRUE(got.error().Message().starts_with("operation error SQS: ReceiveMessage, failed to decode response"))
          << got.error().Message();
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      ASSERT_EQ(got->size(), 2u);
      EXPECT_EQ(got->at(0).Body, "a & b");
      EXPECT_EQ(got->at(0).MessageId, "m-1");
      EXPECT_EQ(got->at(0).ReceiptHandle, "rh-1");
      EXPECT_EQ(got->at(1).Body, "c");
    }
  }
}

TEST_F(SqsQueue, SlowSuccessfulCallsAreLoggedOnce) {
  // Each call reads the clock twice: start and end, 12 seconds apart.
  auto ticks = std::make_shared<std::atomic<int>>(0);
  // Even readings give 0 seconds and odd ones 12: the counter runs 0, 1, 2, 3 and the clock 0, 12,
  // 0, 12. Each successful call therefore takes 12 seconds, above the 10-second limit. The counter
  // is shared and atomic because the clock is copied into the queue while the test keeps its own
  // handle to reset it.
  auto clock = [ticks] {
    return std::chrono::steady_clock::time_point{} + std::chrono::seconds(12 * (ticks->fetch_add(1) % 2));
  };
  auto q = NewMessageQueue(Aws(), {WithClockForTests(clock)});
  auto url = q->CreateQueue(ctx, QueueRequest{.QueueName = "slow"});
  ASSERT_TRUE(url);
  ASSERT_TRUE(q->SendMessage(ctx, *url, std::string("m")));
  auto lines = WarningsAfterWait(1);
  // One line after a create and a send: creating a queue is not among the timed operations.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "WARN: slow request duration to " + *url + ", operation: send message, took: 12 seconds");

  ASSERT_TRUE(q->ReceiveMessage(ctx, *url));
  lines = WarningsAfterWait(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "WARN: slow request duration to " + *url + ", operation: receive messages, took: 12 seconds");

  // A failed call is not timed.
  recorder->Clear();
  // Starts the pairs again at an even reading, so that a timed call would show 12 seconds and be
  // logged. The silence checked below then comes from the failure, not from the clock.
  ticks->store(0);
  sqs->FailNext(500, "InternalError", "broken");
  ASSERT_FALSE(q->SendMessage(ctx, *url, std::string("m")));
  // There is no line to wait for, so a fixed pause gives a late warning the time to show up before
  // the recorder is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(recorder->Lines().empty());
}

// The query keys of a URL, in the order written.
std::vector<std::string> QueryKeys(const std::string& url) {
  std::vector<std::string> keys;
  const std::string query = url.substr(url.find('?') + 1);
  // Stepping to one past the "&" ends the loop after the last pair, where `amp` is set to the
  // query's length and p becomes length + 1.
  for (size_t p = 0; p <= query.size();) {
    size_t amp = query.find('&', p);
    if (amp == std::string::npos) amp = query.size();
    keys.push_back(query.substr(p, query.find('=', p) - p));
    p = amp + 1;
  }
  return keys;
}

TEST_F(SqsQueue, PresignedReceiveUrlKeepsTheQueueQuerySortsAndExpires) {
  auto q = NewMessageQueue(Aws());
  auto url = q->CreateQueue(ctx, QueueRequest{.QueueName = "presigned"});
  ASSERT_TRUE(url);
  ASSERT_TRUE(q->SendMessage(ctx, *url, std::string("for the gateway")));

  // Signed with the real time because the fake's clock has not been set yet; the later SetNow
  // calls count from this same moment.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // The queue URL brings a query of its own, in the wrong order and with an escaped space.
  // Presigning must merge it with the receive parameters, sort the result and keep the value
  // intact, or the signature would not match what the server computes.
  ReceiveMessageInput in{.QueueUrl = *url + "?zeta=last&alpha=a%20b",
                         .MaxNumberOfMessages = 10,
                         .VisibilityTimeout = 3600,
                         .WaitTimeSeconds = 20,
                         .MessageAttributeNames = {"All", "trace"}};
  auto signedURL = PresignSQSReceiveMessage(ctx, in, now, 900, Aws());
  ASSERT_TRUE(signedURL) << signedURL.error().Message();
  const auto keys = QueryKeys(*signedURL);
  // The order is by byte, so capitals such as "X-Amz-Date" come before "alpha" and "zeta".
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << *signedURL;
  auto values = urlx::ParseQuery(signedURL->substr(signedURL->find('?') + 1)).value();
  EXPECT_EQ(values["zeta"], std::vector<std::string>{"last"});
  EXPECT_EQ(values["alpha"], std::vector<std::string>{"a b"});
  EXPECT_EQ(values["Action"], std::vector<std::string>{"ReceiveMessage"});
  EXPECT_EQ(values["Version"], std::vector<std::string>{"2012-11-05"});
  EXPECT_EQ(values["MaxNumberOfMessages"], std::vector<std::string>{"10"});
  EXPECT_EQ(values["MessageAttributeName.1"], std::vector<std::string>{"All"});
  EXPECT_EQ(values["MessageAttributeName.2"], std::vector<std::string>{"trace"});
  EXPECT_EQ(values["X-Amz-Expires"], std::vector<std::string>{"900"});
  // Only the host header is signed, which is why a client can use the URL without adding headers.
  EXPECT_EQ(values["X-Amz-SignedHeaders"], std::vector<std::string>{"host"});
  EXPECT_TRUE(signedURL->starts_with(*url + "?")) << *signedURL;

  // A plain GET of the URL receives, until it expires.
  http_ex::HttpClient http;
  auto got = http.Do(http_ex::CancelContext::Background(), http_ex::HttpRequest{.url = *signedURL});
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->status, 200) << got->body;
  EXPECT_NE(got->body.find("<Body>for the gateway</Body>"), std::string::npos) << got->body;
  // The limit is inclusive: 900 seconds after signing the URL still works, and at 901 it is
  // refused. Only the status is checked here, since the message was received above and is hidden
  // for 3600 seconds.
  sqs->SetNow(now + 900);
  EXPECT_EQ(http.Do(http_ex::CancelContext::Background(), http_ex::HttpRequest{.url = *signedURL})->status, 200);
  sqs->SetNow(now + 901);
  auto expired = http.Do(http_ex::CancelContext::Background(), http_ex::HttpRequest{.url = *signedURL});
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->status, 403);
  EXPECT_NE(expired->body.find("Request has expired"), std::string::npos);
  // A changed parameter breaks the signature.
  std::string tampered = *signedURL;
  // 22 is the length of "MaxNumberOfMessages=10", so the whole pair is replaced.
  tampered.replace(tampered.find("MaxNumberOfMessages=10"), 22, "MaxNumberOfMessages=9");
  // Back to the signing time, so that the 403 below comes from the changed parameter and not from
  // expiry.
  sqs->SetNow(now);
  EXPECT_EQ(http.Do(http_ex::CancelContext::Background(), http_ex::HttpRequest{.url = tampered})->status, 403);
}

TEST_F(SqsQueue, PresignedUrlLeavesOutZeroValues) {
  struct Case {
    const char* name;
    ReceiveMessageInput in;
    const char* absent;
  };
  const std::string url = sqs->QueueUrl("z");
  // Each row sets one of the three settings to zero and leaves the other two at 5, so that each is
  // seen to disappear on its own.
  const std::vector<Case> cases = {
      {"no maximum", {.QueueUrl = url, .MaxNumberOfMessages = 0, .VisibilityTimeout = 5, .WaitTimeSeconds = 5},
       "MaxNumberOfMessages"},
      {"no visibility", {.QueueUrl = url, .MaxNumberOfMessages = 5, .VisibilityTimeout = 0, .WaitTimeSeconds = 5},
       "VisibilityTimeout"},
      {"no wait", {.QueueUrl = url, .MaxNumberOfMessages = 5, .VisibilityTimeout = 5, .WaitTimeSeconds = 0},
       "WaitTimeSeconds"},
  };
  for (const auto& c : cases) {
    auto signedURL = PresignSQSReceiveMessage(ctx, c.in, 1700000000, 900, Aws());
    ASSERT_TRUE(signedURL) << c.name;
    auto keys = QueryKeys(*signedURL);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), c.absent), 0) << c.name << ": " << *signedURL;
    // Ten keys: Action, Version, the two settings that remain, and the six signing keys
    // (algorithm, credential, date, expiry, signed headers, signature). The exact count also
    // catches a zero value sent under another name.
    EXPECT_EQ(keys.size(), 10u) << c.name << ": " << *signedURL;
  }
}

TEST_F(SqsQueue, PresigningErrors) {
  AwsConfig noCreds = Aws();
  noCreds.Credentials = [](const http_ex::CancelContext&) -> Result<aws_sigv4::Credentials> {
    return Fail("expired token");
  };
  AwsConfig emptyKeys = Aws();
  // This provider succeeds and hands out empty keys, so the error arises one step later, in
  // signing, and has a different prefix from that of a failing provider.
  emptyKeys.Credentials = aws_sigv4::StaticCredentials({});
  struct Case {
    const char* name;
    std::optional<std::string> url;
    AwsConfig aws;
    std::string want;
  };
  // The prefixes tell the stages apart: reading the queue URL, fetching the credentials, signing.
  // A missing URL is treated like an empty one and fails to parse.
  const std::vector<Case> cases = {
      {"absent URL", std::nullopt, Aws(), "invalid queue URL: parse \"\": no scheme or host"},
      {"bad escape", "http://h/q?a=%zz", Aws(), "invalid queue URL: invalid URL escape \"%zz\""},
      {"no credentials", sqs->QueueUrl("q"), noCreds, "failed to retrieve creds: expired token"},
      {"empty keys", sqs->QueueUrl("q"), emptyKeys,
       "failed to sign request: cannot sign the request: the access key id or the secret access key is empty"},
  };
  for (const auto& c : cases) {
    auto got = PresignSQSReceiveMessage(ctx, ReceiveMessageInput{.QueueUrl = c.url}, 1700000000, 900, c.aws);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Message(), c.want) << c.name;
  }
}

TEST_F(SqsQueue, ReceiveAccessCarriesAPresignedUrlForFifteenMinutes) {
  auto q = NewMessageQueue(Aws(), {WithReceiveMessageConfig({7, 600, 20})});
  auto url = q->CreateQueue(ctx, QueueRequest{.QueueName = "access"});
  ASSERT_TRUE(url);
  ASSERT_TRUE(q->SendMessage(ctx, *url, std::string("hello")));
  // The expiry depends on the real time inside the call, so the clock is read on both sides and
  // the result must lie between the two readings plus 900. An exact comparison would fail whenever
  // a second ticks over.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  auto access = q->GetReceiveMessageAccess(ctx, QueueRecord(MessageAccess{.QueueURL = *url, .WaitTimeSeconds = 4}));
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  ASSERT_TRUE(access) << access.error().Message();
  ASSERT_TRUE(access->starts_with("{\"sign_request\":\"")) << *access;
  // The ordered variant keeps the keys as they were written; the plain json type would sort them
  // and hide a change of order.
  auto j = nlohmann::ordered_json::parse(*access);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"sign_request", "exp_date", "mq_type"}));
  EXPECT_EQ(j["mq_type"], "AWS");
  const int64_t exp = j["exp_date"];
  EXPECT_GE(exp, before + 900);
  EXPECT_LE(exp, after + 900);

  auto decoded = crypto_ex::Base64Decode(j["sign_request"].get<std::string>());
  ASSERT_TRUE(decoded);
  const std::string signedURL(decoded->begin(), decoded->end());
  auto values = urlx::ParseQuery(signedURL.substr(signedURL.find('?') + 1)).value();
  EXPECT_EQ(values["MaxNumberOfMessages"], std::vector<std::string>{"7"});
  EXPECT_EQ(values["VisibilityTimeout"], std::vector<std::string>{"600"});
  // The wait comes from the request (4), not from the queue's configuration (20), while the
  // maximum and the visibility time-out do come from the configuration.
  EXPECT_EQ(values["WaitTimeSeconds"], std::vector<std::string>{"4"});
  EXPECT_EQ(values["X-Amz-Expires"], std::vector<std::string>{"900"});
  // The signing time is the grant's start.
  EXPECT_EQ(fake::aws::ParseAmzDate(values["X-Amz-Date"].at(0)) + 900, exp);

  http_ex::HttpClient http;
  auto got = http.Do(http_ex::CancelContext::Background(), http_ex::HttpRequest{.url = signedURL});
  ASSERT_TRUE(got);
  EXPECT_NE(got->body.find("<Body>hello</Body>"), std::string::npos) << got->body;
  EXPECT_EQ(sqs->Actions().back(), "ReceiveMessage (presigned)");

  // 2^31 is one more than the largest 32-bit signed value, 2147483647, so this is the smallest
  // wait that does not fit.
  auto tooLong =
      q->GetReceiveMessageAccess(ctx, QueueRecord(MessageAccess{.QueueURL = *url, .WaitTimeSeconds = int64_t{1} << 31}));
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().Message(), "wait time of 2147483648 seconds is out of range");
}

// The signer of the botocore package signs the same receive request at the
// same moment: both signatures must agree.
TEST_F(SqsQueue, PresignedSignatureMatchesBotocore) {
  // With "-c", sys.argv[0] is the "-c" itself, so the four arguments start at index 1. botocore
  // picks the signing time by itself, and the test reads it back from the URL that is printed.
  const char* script = R"PY(
import sys
from botocore.auth import SigV4QueryAuth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
url, key, secret, region = sys.argv[1:5]
req = AWSRequest(method="GET", url=url)
SigV4QueryAuth(Credentials(key, secret), "sqs", region, expires=900).add_auth(req)
print(req.prepare().url)
)PY";
  const std::string queue = sqs->QueueUrl("cross-check");
  // Written out by hand, with the same parameters as the input below, so that botocore signs a
  // request that our own URL building had no part in.
  const std::string unsigned_ = queue + "?Action=ReceiveMessage&MaxNumberOfMessages=10&Version=2012-11-05"
                                        "&VisibilityTimeout=3600&WaitTimeSeconds=20";
  auto run = fake::RunProcess("/usr/bin/env", {"python3", "-c", script, unsigned_, sqs->credentials.AccessKeyID,
                                               sqs->credentials.SecretAccessKey, sqs->region});
  // A missing interpreter or package also ends with a nonzero exit code, so the comparison is not
  // attempted then.
  if (run.exitCode != 0) {
    MORVELIN_SKIP_UNLESS_CI("python3-botocore is needed for the cross-check: " + run.err);
  }
  std::string theirs = run.out.substr(0, run.out.find('\n'));
  auto theirValues = urlx::ParseQuery(theirs.substr(theirs.find('?') + 1));
  ASSERT_TRUE(theirValues) << theirs;
  // Our side must sign at botocore's time: the date is part of what is signed, so a difference of
  // one second would give another signature.
  const int64_t signedAt = fake::aws::ParseAmzDate((*theirValues)["X-Amz-Date"].at(0));
  ASSERT_GT(signedAt, 0) << theirs;

  auto ours = PresignSQSReceiveMessage(
      ctx,
      ReceiveMessageInput{.QueueUrl = queue, .MaxNumberOfMessages = 10, .VisibilityTimeout = 3600, .WaitTimeSeconds = 20},
      signedAt, 900, Aws());
  ASSERT_TRUE(ours) << ours.error().Message();
  auto ourValues = urlx::ParseQuery(ours->substr(ours->find('?') + 1)).value();
  EXPECT_EQ(ourValues["X-Amz-Signature"], (*theirValues)["X-Amz-Signature"]) << "ours:   " << *ours
                                                                               << "\ntheirs: " << theirs;
  // Compares the rest of the query too, such as the credential scope and the expiry. The signature
  // is checked first because its failure message prints both URLs.
  EXPECT_EQ(ourValues, *theirValues);
}

}  // namespace
}  // namespace morvelin::mqueue::aws_sqs
