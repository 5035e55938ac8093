// The packet-bound hook's text of a client error raised with no format of
// its own, against the text the library itself writes for the same code
// and arguments: every code of its two tables, and codes beyond them.
#include "remote/sqldb/mysql/client_errors.h"

#include <errmsg.h>
#include <mysql.h>
// after mysql.h, whose types it uses
#include <ma_pvio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/sqldb/mysql/mariadb_testing.h"

namespace morvelin::sqldb {
namespace {

std::string hookText(unsigned code, ...) {
  va_list args;
  va_start(args, code);
  std::string text = ClientErrorText(code, nullptr, args);
  va_end(args);
  return text;
}

// The arguments a format reads, one letter each: s a text, d an int, l a
// long, * a precision.
std::string shapeOf(const char* format) {
  std::string shape;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p == '-' || *p == '.' || (*p >= '0' && *p <= '9') || *p == '*') {
      if (*p == '*') shape += '*';
      ++p;
    }
    bool isLong = false;
    while (*p == 'l') {
      isLong = true;
      ++p;
    }
    if (*p == 's') shape += 's';
    else if (*p == 'd' || *p == 'u' || *p == 'x') shape += isLong ? 'l' : 'd';
    else if (*p == '\0') break;
  }
  return shape;
}

TEST(MySqlClientErrors, TheHooksTextIsTheLibrarys) {
  testing::MariaDbServer server;
  MYSQL* db = mysql_init(nullptr);
  ASSERT_NE(db, nullptr);
  ASSERT_NE(mysql_real_connect(db, "127.0.0.1", testing::kUser, testing::kPassword, nullptr,
                               static_cast<unsigned>(server.port()), nullptr, 0),
            nullptr)
      << mysql_error(db);
  // The library's own way to raise a client error on a connection.
  const auto library = db->net.pvio->set_error;
  ASSERT_NE(library, nullptr);
  std::vector<unsigned> codes = {0, 1, 1999, 3000, 4999, 65535, 4294967295u};
  for (unsigned c = CR_MIN_ERROR; c <= CR_MYSQL_LAST_ERROR + 1; ++c) codes.push_back(c);
  for (unsigned c = CER_MIN_ERROR; c <= CR_MARIADB_LAST_ERROR + 1; ++c) codes.push_back(c);
  size_t compared = 0;
  for (unsigned code : codes) {
    const char* format = ER(code);
    const std::string shape = shapeOf(format);
    std::string theirs, ours;
    // Both given the same arguments, as the code's message reads them.
    auto both = [&](auto... args) {
      library(db, code, "HY000", nullptr, args...);
      theirs = mysql_error(db);
      ours = hookText(code, args...);
    };
    if (shape.empty()) both();
    else if (shape == "d") both(7);
    else if (shape == "s") both("text");
    else if (shape == "sd") both("text", 7);
    else if (shape == "dd") both(7, 8);
    else if (shape == "ddd") both(7, 8, 9);
    else if (shape == "ss") both("text", "more");
    else if (shape == "sl") both("text", 7L);
    else if (shape == "ssl") both("text", "more", 7L);
    else if (shape == "ll") both(7L, 8L);
    else if (shape == "*sl") both(4, "binlog.000001", 7L);
    else if (shape == "*sld") both(4, "binlog.000001", 7L, 8);
    else if (shape == "*sls") both(4, "binlog.000001", 7L, "text");
    else if (shape == "*sldd") both(4, "binlog.000001", 7L, 8, 9);
    else {
      ADD_FAILURE() << code << ": no arguments for \"" << format << "\" (" << shape << ")";
      continue;
    }
    EXPECT_EQ(ours, theirs) << code;
    ++compared;
  }
  EXPECT_EQ(compared, codes.size());
  // The library's own codes read as their messages, not as unknown ones.
  EXPECT_EQ(hookText(CR_ERR_NET_READ, "Connection reset by peer", 104), "Read error: Connection reset by peer (104)");
  EXPECT_EQ(hookText(CR_ERR_MISSING_ERROR_INFO), "Server returned an error packet without further information");
  mysql_close(db);
}

}  // namespace
}  // namespace morvelin::sqldb
