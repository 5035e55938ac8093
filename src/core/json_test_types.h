// Records shared by the JSON encoder and decoder tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/duration.h"
#include "core/gotime.h"
#include "core/reflect.h"

namespace morvelin::jsontest {

struct Inner {
  std::string A;
  int B = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("A", A, R"(json:"a")");
    f("B", B, R"(json:"b,omitempty")");
  }
};

// Every omitempty kind.
struct Omit {
  bool B = false;
  int64_t I = 0;
  uint8_t U = 0;
  double F = 0;
  std::string S;
  std::vector<std::string> L;
  std::map<std::string, int> M;
  std::optional<int64_t> P;
  Any X;
  Inner R;
  Time T;
  Duration D;
  void Reflect(reflect::DeferredFields auto& f) {
    f("B", B, R"(json:"b,omitempty")");
    f("I", I, R"(json:"i,omitempty")");
    f("U", U, R"(json:"u,omitempty")");
    f("F", F, R"(json:"f,omitempty")");
    f("S", S, R"(json:"s,omitempty")");
    f("L", L, R"(json:"l,omitempty")");
    f("M", M, R"(json:"m,omitempty")");
    f("P", P, R"(json:"p,omitempty")");
    f("X", X, R"(json:"x,omitempty")");
    f("R", R, R"(json:"r,omitempty")");
    f("T", T, R"(json:"t,omitempty")");
    f("D", D, R"(json:"d,omitempty")");
  }
};

struct Plain {
  std::string Name;
  std::string Skip;
  std::string Dash;
  std::string lower;
  int64_t Count = 0;
  bool Ok = false;
  std::string Str;
  std::vector<std::string> L;
  std::optional<std::vector<std::string>> OL;
  std::map<std::string, int> M;
  std::map<int, std::string> IM;
  std::vector<uint8_t> Bytes;
  double F = 0;
  Any AnyV;
  std::optional<Inner> P;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name);
    f("Skip", Skip, R"(json:"-")");
    f("Dash", Dash, R"(json:"-,")");
    f("lower", lower);
    f("Count", Count, R"(json:"count,string")");
    f("Ok", Ok, R"(json:"ok,string")");
    f("Str", Str, R"(json:"str,string")");
    f("L", L, R"(json:"l")");
    f("OL", OL, R"(json:"ol")");
    f("M", M, R"(json:"m")");
    f("IM", IM, R"(json:"im")");
    f("Bytes", Bytes, R"(json:"bytes")");
    f("F", F, R"(json:"f")");
    f("Any", AnyV, R"(json:"any")");
    f("P", P, R"(json:"p")");
  }
};

struct Base {
  std::string ID, Name, Shared;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ID", ID, R"(json:"id")");
    f("Name", Name, R"(json:"name")");
    f("Shared", Shared, R"(json:"shared")");
  }
};
struct Other {
  std::string Shared, Extra;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Shared", Shared, R"(json:"shared")");
    f("Extra", Extra, R"(json:"extra")");
  }
};
// Promotion: the outer "name" wins, the two "shared" cancel out.
struct Emb {
  Base base;
  Other other;
  std::string Name;
  int Own = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("Base", base);
    f.Embed("Other", other);
    f("Name", Name, R"(json:"name")");
    f("Own", Own, R"(json:"own")");
  }
};

struct Tg {
  std::string F;
  void Reflect(reflect::DeferredFields auto& f) { f("F", F, R"(json:"F")"); }
};
struct Ut {
  std::string F;
  void Reflect(reflect::DeferredFields auto& f) { f("F", F); }
};
// Same depth, one tagged: the tagged one wins.
struct Pick {
  Tg tg;
  Ut ut;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("Tg", tg);
    f.Embed("Ut", ut);
  }
};

// An embedded reference.
struct EP {
  std::shared_ptr<Inner> inner;
  int Z = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("Inner", inner);
    f("Z", Z, R"(json:"z")");
  }
};

// An embedded record with a name of its own is not promoted.
struct ET {
  Inner inner;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Inner", inner, R"(json:"inner")"); }
};

struct Item {
  int64_t ItemID = 0;
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemID", ItemID, R"(json:"item_id")");
    f("Name", Name, R"(json:"name")");
  }
};

struct Small {
  uint8_t X = 0;
  void Reflect(reflect::DeferredFields auto& f) { f("X", X, R"(json:"x")"); }
};

struct Inner2 {
  int N = 0;
  void Reflect(reflect::DeferredFields auto& f) { f("N", N, R"(json:"n")"); }
};
struct Outer2 {
  Inner2 In;
  void Reflect(reflect::DeferredFields auto& f) { f("In", In, R"(json:"in")"); }
};

struct Strs {
  int64_t N = 0;
  std::string S;
  void Reflect(reflect::DeferredFields auto& f) {
    f("N", N, R"(json:"n,string")");
    f("S", S, R"(json:"s,string")");
  }
};

struct CaseFold {
  std::string UserName, Username, OtherV;
  void Reflect(reflect::DeferredFields auto& f) {
    f("UserName", UserName, R"(json:"userName")");
    f("Username", Username, R"(json:"username")");
    f("Other", OtherV, R"(json:"other")");
  }
};

struct Stamps {
  Duration D;
  Time T;
  void Reflect(reflect::DeferredFields auto& f) {
    f("D", D, R"(json:"d")");
    f("T", T, R"(json:"t")");
  }
};

}  // namespace morvelin::jsontest
