// Statements the Snowflake fake answers in the tests that read results:
// a row of every column type (wire forms below), a result in further
// chunks, a statement still running for a few polls, one that never ends.
//
// Wire forms of a JSON result (every value a string): fixed as its decimal
// digits; real as digits or "NaN", "Infinity", "-Infinity"; boolean "1" or "0"; date
// as days since 1970-01-01; time as seconds since midnight with the
// column's scale of fraction digits; timestamp_ntz and timestamp_ltz as
// seconds since the epoch with the fraction; timestamp_tz as those seconds,
// a space and the offset in minutes plus 1440; binary as hex; variant,
// object and array as their JSON text.
#pragma once

#include <string>

#include "fake/snowflake/snowflake_fake.h"

namespace morvelin::fake::snowflake {

inline constexpr const char* kKindsQuery = "SELECT * FROM SALES.PUBLIC.KINDS";
inline constexpr const char* kChunkedQuery = "SELECT N, LABEL FROM SALES.PUBLIC.BIG";
inline constexpr int kChunkedRows = 2500;
inline constexpr const char* kSlowQuery = "SELECT COUNT(*) AS C FROM SALES.PUBLIC.HUGE";
inline constexpr const char* kEndlessQuery = "SELECT SYSTEM$WAIT(3600)";
inline constexpr const char* kEmptyQuery = "SELECT ID FROM SALES.PUBLIC.NOTHING";
inline constexpr const char* kMissingTable = "SELECT * FROM SALES.PUBLIC.MISSING";

inline Statement KindsStatement() {
  Statement st;
  st.columns = {
      Fixed("ID"),
      Fixed("BIG", 19),
      Fixed("AMOUNT", 38, 10),
      {.name = "R", .type = "real"},
      Text("T"),
      {.name = "B", .type = "boolean"},
      {.name = "D", .type = "date"},
      {.name = "TM", .type = "time", .scale = 9},
      {.name = "NTZ", .type = "timestamp_ntz", .scale = 9},
      {.name = "NTZ3", .type = "timestamp_ntz", .scale = 3},
      {.name = "LTZ", .type = "timestamp_ltz", .scale = 6},
      {.name = "TZ", .type = "timestamp_tz", .scale = 9},
      {.name = "BIN", .type = "binary", .length = 8388608},
      {.name = "V", .type = "variant"},
  };
  const std::optional<std::string> null;
  st.rows = {
      {"1", "-9007199254740993", "12345678901234567890.0123456789", "1.5", "Gr\u00fc\u00dfe \u20ac", "1",
       "19782", "49530.123456789", "1709214330.123456789", "1709214330.123", "1709214330.500000",
       "1709214330.500000000 1560", "00FF10", "{\"a\":1}"},
      {"2", "0", "-0.5000000000", "NaN", "", "0", "-1", "0.000000000", "-1.500000000", "0.000", "0.000000",
       "0.000000000 1140", "", "[1,2]"},
      {"3", null, null, "Infinity", null, null, null, null, null, null, null, null, null, null},
      {"4", null, null, "-Infinity", null, null, null, null, null, null, null, null, null, null},
  };
  return st;
}

// N from 1 to kChunkedRows and a label: 100 rows in the first reply, the
// rest in four chunks (700, 700, 700, 300).
inline Statement ChunkedStatement() {
  Statement st;
  st.columns = {Fixed("N"), Text("LABEL")};
  for (int i = 1; i <= kChunkedRows; ++i) st.rows.push_back({std::to_string(i), "row " + std::to_string(i)});
  st.inlineRows = 100;
  st.chunkRows = 700;
  return st;
}

inline void AddSampleStatements(SnowflakeFake& fake) {
  fake.Add(kKindsQuery, KindsStatement());
  fake.Add(kChunkedQuery, ChunkedStatement());
  fake.Add(kSlowQuery, {.columns = {Fixed("C")}, .rows = {{"42"}}, .pollsBeforeReady = 3});
  fake.Add(kEndlessQuery, {.columns = {Text("SYSTEM$WAIT(3600)")}, .neverFinishes = true});
  fake.Add(kEmptyQuery, {.columns = {Fixed("ID")}});
}

}  // namespace morvelin::fake::snowflake
