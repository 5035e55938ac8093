#include "remote/winrm/windows_utils.h"

#include <gtest/gtest.h>

namespace morvelin {
namespace {

TEST(NormalizeWinRMUsername, Cases) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"admin@corp.tld", "CORP\\admin"},
      {" admin @ corp.tld ", "CORP\\admin"},
      {"admin@corp", "CORP\\admin"},
      {"admin@DC=corp,DC=tld", "CORP\\admin"},
      {"corp\\admin", "CORP\\admin"},
      {"corp.tld\\admin", "CORP\\admin"},
      {"dc=corp,dc=tld\\admin", "CORP\\admin"},
      {".\\admin", ".\\admin"},
      {"\\admin", "\\admin"},
      {"corp\\", "corp\\"},
      {"@corp.tld", "@corp.tld"},
      {"admin@", "admin@"},
      {"admin", "admin"},
      // the backslash rule wins over "@"
      {"corp\\admin@other.tld", "CORP\\admin@other.tld"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(winrm::NormalizeWinRMUsername(c.in), c.want) << c.in;
}

TEST(ExtractDomainFromDN, Cases) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"DC=corp,DC=tld", "CORP"},
      {"CN=x,OU=y,dc=corp,dc=tld", "CORP"},
      {"DC=,DC=corp", "CORP"},
      {"DC= ,DC=corp", "CORP"},
      {"corp.tld", "CORP"},
      {"corp", "CORP"},
      {"  ", ""},
      {".tld", ".TLD"},
  };
  for (const auto& c : cases) EXPECT_EQ(winrm::ExtractDomainFromDN(c.in), c.want) << c.in;
}

TEST(ParseNotAfterTime, Layouts) {
  struct Case {
    const char* in;
    const char* want;  // RFC 3339 in UTC with nanoseconds
  } cases[] = {
      {"2025-03-04T05:06:07Z", "2025-03-04T05:06:07Z"},
      {"2025-03-04T05:06:07+02:00", "2025-03-04T03:06:07Z"},
      {"2025-03-04T05:06:07.1234567+01:00", "2025-03-04T04:06:07.1234567Z"},
      {"2025-03-04 05:06:07", "2025-03-04T05:06:07Z"},
      {"3/4/2025 5:06:07 PM", "2025-03-04T17:06:07Z"},
      {"12/31/2025 12:00:00 AM", "2025-12-31T00:00:00Z"},
      {"12/31/2025 12:30:00 PM", "2025-12-31T12:30:00Z"},
  };
  for (const auto& c : cases) {
    auto t = windows_utils::ParseNotAfterTime(c.in);
    ASSERT_TRUE(t.has_value()) << c.in << ": " << t.error().Message();
    EXPECT_EQ(t->UTC().FormatRFC3339Nano(), c.want) << c.in;
  }
  for (const char* bad : {"", "yesterday", "2025-13-01 00:00:00", "3/4/2025 5:06:07", "3/4/2025 13:06:07 PM",
                          "2025-03-04 05:06:07Z"}) {
    auto t = windows_utils::ParseNotAfterTime(bad);
    ASSERT_FALSE(t.has_value()) << bad;
    EXPECT_EQ(t.error().Message(), std::string("failed to parse time: ") + bad);
  }
}

TEST(ExtractCommonName, Cases) {
  EXPECT_EQ(windows_utils::ExtractCommonName("OU=x, CN=web.corp.tld, O=Corp"), "web.corp.tld");
  EXPECT_EQ(windows_utils::ExtractCommonName("cn=lower, O=Corp"), "");
  EXPECT_EQ(windows_utils::ExtractCommonName(""), "");
}

TEST(CleanCommandOutput, Cases) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"WARNING: a\r\nWARNING: b\r\n[{\"Name\":\"x\"},{\"Name\":\"y\"}]\r\nPS C:\\> ", R"([{"Name":"x"},{"Name":"y"}])"},
      {"no json here", "no json here"},
      {"noise {\"a\": [1, 2", "{\"a\": [1, 2"},
      {R"({"Name":"a}b","Path":"c]"} trailing)", R"({"Name":"a}b","Path":"c]"})"},
      {R"({"Name":"q\"}"} x)", R"({"Name":"q\"}"})"},
      {"{}", "{}"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_utils::CleanCommandOutput(c.in), c.want) << c.in;
}

TEST(FindJSONEnd, Cases) {
  EXPECT_EQ(windows_utils::findJSONEnd(R"({"a":"}"} rest)"), 8);
  EXPECT_EQ(windows_utils::findJSONEnd(R"([1,[2]] x)"), 6);
  EXPECT_EQ(windows_utils::findJSONEnd(R"([{"a":"]"}] )"), 10);
  EXPECT_EQ(windows_utils::findJSONEnd("x{}"), -1);
  EXPECT_EQ(windows_utils::findJSONEnd("{{}"), -1);
  EXPECT_EQ(windows_utils::findJSONEnd(""), -1);
}

TEST(CleanServicePathName, Cases) {
  EXPECT_EQ(windows_utils::CleanServicePathName(R"(C:\tools\NSSM.EXE run svc)"), "");
  EXPECT_EQ(windows_utils::CleanServicePathName(R"("C:\w\WinSW.exe")"), "");
  EXPECT_EQ(windows_utils::CleanServicePathName(R"(C:\w\srvany.exe)"), "");
  EXPECT_EQ(windows_utils::CleanServicePathName(R"(C:\Program Files\app\app.exe -k)"),
            R"(C:\Program Files\app\app.exe -k)");
}

}  // namespace
}  // namespace morvelin
