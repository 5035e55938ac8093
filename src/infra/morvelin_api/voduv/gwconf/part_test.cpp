#include "infra/morvelin_api/voduv/gwconf/part.h"

#include <gtest/gtest.h>

#include "infra/morvelin_api/voduv/gwconf/test_util.h"

namespace morvelin::voduv {
namespace {

using testing::FailOnCall;
using testing::Recorder;

TEST(Process, FailureStopsAtTheFailingFieldAndKeepsWhatFGave) {
  std::string a = "one", b = "two", c = "three";
  auto calls = std::make_shared<std::vector<std::string>>();
  auto r = Process(FailOnCall(2, calls), {Ref(a), Ref(b), Ref(c)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "boom");
  EXPECT_EQ(a, "enc:one");
  EXPECT_EQ(b, "failed");
  EXPECT_EQ(c, "three");
  EXPECT_EQ(*calls, (std::vector<std::string>{"one", "two"}));
}

TEST(Process, TextAndBytesEmptyValuesIncluded) {
  std::string empty;
  Bytes raw = {'k', 0x00, 0xff};
  Recorder rec;
  ASSERT_TRUE(Process(rec.Func(), {Ref(empty), Ref(raw)}));
  EXPECT_EQ(*rec.calls, (std::vector<std::string>{"", std::string("k\0\xff", 3)}));
  EXPECT_EQ(empty, "enc:");
  EXPECT_EQ(raw, (Bytes{'e', 'n', 'c', ':', 'k', 0x00, 0xff}));
}

TEST(Process, OtherKindsAreRefusedAfterEarlierFields) {
  std::string a = "x";
  int64_t n = 5;
  std::string c = "y";
  auto r = Process(Recorder{}.Func(), {Ref(a), Ref(n), Ref(c)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Unsupported type for generic enc/dec function");
  EXPECT_EQ(a, "enc:x");
  EXPECT_EQ(c, "y");
}

struct Sample {
  std::string Name;
  int64_t Count = 0;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Count, R"(json:"count")");
  }
};

TEST(ScanValue, Rules) {
  struct Case {
    const char* name;
    Any value;
    ScanAbsent absent;
    ScanEmpty empty;
    const char* err;  // nullptr: success
    Sample want;
  };
  const Sample filled{"kept", 7};
  std::vector<Case> cases = {
      {"absent is an error", Any(), ScanAbsent::Error, ScanEmpty::DecodeError,
       "value field must be a []byte, got <nil> instead", filled},
      {"absent keeps", Any(), ScanAbsent::Keep, ScanEmpty::DecodeError, nullptr, filled},
      {"absent resets", Any(), ScanAbsent::Reset, ScanEmpty::Reset, nullptr, Sample{}},
      {"text is refused", Any::Of(std::string(R"({"name":"x"})")), ScanAbsent::Error, ScanEmpty::DecodeError,
       "value field must be a []byte, got string instead", filled},
      {"number is refused", Any::Of(int64_t{3}), ScanAbsent::Keep, ScanEmpty::Reset,
       "value field must be a []byte, got int64 instead", filled},
      {"empty bytes: decoder error", testing::StoredBytes(""), ScanAbsent::Keep, ScanEmpty::DecodeError,
       "unexpected end of JSON input", filled},
      {"empty bytes reset", testing::StoredBytes(""), ScanAbsent::Reset, ScanEmpty::Reset, nullptr, Sample{}},
      {"partial JSON merges", testing::StoredBytes(R"({"NAME":"new"})"), ScanAbsent::Error,
       ScanEmpty::DecodeError, nullptr, Sample{"new", 7}},
      {"wrong type", testing::StoredBytes(R"({"count":"x"})"), ScanAbsent::Error, ScanEmpty::DecodeError,
       "json: cannot unmarshal string into Go struct field Sample.count of type int64", filled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sample s = filled;
    auto r = ScanRecord(c.value, s, c.absent, c.empty);
    if (c.err == nullptr) {
      EXPECT_TRUE(r) << r.error().Message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.err);
    }
    EXPECT_EQ(s.Name, c.want.Name);
    EXPECT_EQ(s.Count, c.want.Count);
  }
}

TEST(ClusterIdentity, IdAndValidity) {
  ClusterIdentity id{"acc", "p-123", "cl"};
  EXPECT_TRUE(id.IsIdentityValid());
  auto made = id.CreateClusterId();
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, "acc/p-123/cl");
  struct Case {
    ClusterIdentity id;
    const char* err;
  };
  for (const auto& c : std::vector<Case>{
           {{"", "p", "c"}, "AccountID should be specified to create cluster id"},
           {{"a", "p", ""}, "ClusterName should be specified to create cluster id"},
           {{"a", "", "c"}, "AccessId should be specified to create cluster id"},
       }) {
    EXPECT_FALSE(c.id.IsIdentityValid());
    auto r = c.id.CreateClusterId();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Message().find(c.err), std::string::npos) << r.error().Message();
  }
}

}  // namespace
}  // namespace morvelin::voduv
