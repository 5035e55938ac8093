#include "infra/authentication/universal_identity/kept_pair.h"

#include "core/gofmt.h"
#include "infra/authentication/universal_identity/token_file.h"
#include "infra/fsutil/fsutil.h"

namespace morvelin::universal_identity {

namespace {

using Note = PairRoad::Note;

void note(const PairRoad& road, Note level, const std::string& msg, const std::string& detail = "") {
  if (road.note) road.note(level, msg, detail);
}

bool refused(const PairRoad& road, const Error& err) { return road.refused && road.refused(err); }

void dropKept(const PairRoad& road, const TokenFileAt& file, const TokenFileAt& kept) {
  if (auto gone = road.remove(kept); !gone) {
    note(road, Note::kTold, "the token kept beside the token file could not be removed", gone.error().Message());
    return;
  }
  ForgetKeptToken(file, kept.path);
}

}  // namespace

Result<std::string> SettleKeptPair(const TokenFileAt& file, const PairRoad& road) {
  const std::string& path = file.path;
  auto inFile = road.read(file);
  if (!inFile) note(road, Note::kWarn, "failed to read token file", inFile.error().Message());
  // Beside the file, or beside another name of it (a hard link, a bind
  // mount of the file on another name) that a rotation went through.
  const auto found = FindKeptToken(file);
  if (!found) return inFile;
  const TokenFileAt& keptFile = *found;
  const std::string& keptPath = keptFile.path;
  auto kept = road.read(keptFile);
  if (!kept) {
    if (!inFile) return Fail(inFile.error());
    if (auto valid = road.validate(*inFile); !valid)
      return Fail(Wrapf(valid.error(),
                        "an earlier rotation is not settled: the token kept beside {} cannot be used ({}), and the "
                        "one in the file is not taken: {}",
                        Q(path), kept.error().Message()));
    note(road, Note::kTold, "the token an earlier rotation kept cannot be used, and the token file's is valid: dropped",
         kept.error().Message());
    dropKept(road, file, keptFile);
    return *inFile;
  }
  note(road, Note::kInfo, "settling the pair an earlier rotation left", keptPath);
  auto writeBack = [&]() -> Result<std::string> {
    if (auto back = road.write(file, *kept); !back)
      return Fail(Wrapf(back.error(), "the old token in {} is the valid one, and could not be written back: {}",
                        Q(keptPath)));
    note(road, Note::kWarn, "the old token of the earlier rotation is the valid one; written back");
    dropKept(road, file, keptFile);
    return *kept;
  };
  if (!inFile) {
    // The file lost its token (a write in place cut short): the kept one,
    // where it is valid, goes back.
    if (auto valid = road.validate(*kept); !valid)
      return Fail(Wrapf(valid.error(), "{}: the token file cannot be read ({}), and the token kept in {} is not taken: {}",
                        refused(road, valid.error()) ? kNoTokenTaken : "an earlier rotation is not settled",
                        inFile.error().Message(), Q(keptPath)));
    return writeBack();
  }
  if (*inFile == *kept) {
    // The run ended before the file changed.
    dropKept(road, file, keptFile);
    return *inFile;
  }
  auto newValid = road.validate(*inFile);
  if (newValid || road.acknowledge(*kept, *inFile)) {
    note(road, Note::kInfo, "the new token of the earlier rotation is the valid one");
    dropKept(road, file, keptFile);
    return *inFile;
  }
  auto oldValid = road.validate(*kept);
  if (oldValid) return writeBack();
  if (refused(road, newValid.error()) && refused(road, oldValid.error())) {
    note(road, Note::kError, kNoTokenTaken, oldValid.error().Message());
    return Fail("{}: neither the token in {} nor the one in {} is valid", kNoTokenTaken, Q(path), Q(keptPath));
  }
  note(road, Note::kWarn, "the pair of an earlier rotation cannot be settled", oldValid.error().Message());
  return Fail(Wrapf(oldValid.error(),
                    "an earlier rotation is not settled: the new token is in {}, the one it replaced in {}; the "
                    "platform could not be asked which is valid: {}",
                    Q(path), Q(keptPath)));
}

}  // namespace morvelin::universal_identity
