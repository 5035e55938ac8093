// The records of writes of several files as one (output_file.h,
// WriteFilesAtomicAsOne, FinishUnfinishedWrites), shared by fsutil.cpp and
// unfinished_writes.cpp; nothing outside this folder includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "infra/fsutil/output_file.h"

namespace morvelin::fsutil::detail {

// One file of a record: where its temporary lies and what it is, and what
// stood at its target's name when the record was made.
struct RecordedFile {
  // The folder's path as the system names it (links resolved), and its
  // identity.
  std::string folder;
  uint64_t folderDev = 0, folderIno = 0;
  // The target's and the temporary's names in that folder.
  std::string name, temp;
  uint64_t tempDev = 0, tempIno = 0, tempSize = 0;
  int64_t tempMtimeSec = 0, tempMtimeNsec = 0;
  // What stood at the name (never followed), where anything did: its
  // identity, its size and its change time, which a change of it moves on
  // (on a file system of coarse times its size tells a change within a
  // tick but for one of the same size).
  bool hadOld = false;
  uint64_t oldDev = 0, oldIno = 0, oldSize = 0;
  int64_t oldCtimeSec = 0, oldCtimeNsec = 0;
};

// The file an OutputFile writes by a temporary, as a record holds it: taken
// once the temporary is written whole.
Result<RecordedFile> RecordedFileOf(const OutputFile& out);

// A record written, flushed and locked in the folder of records; its lock
// is held while the object lives (a record whose lock is held is a live
// write's, which FinishUnfinishedWrites leaves alone). Remove takes it
// away; the destructor alone only lets the lock go.
class WriteRecord {
 public:
  static Result<WriteRecord> Make(const std::vector<RecordedFile>& files);
  WriteRecord(WriteRecord&& o) noexcept;
  WriteRecord& operator=(WriteRecord&&) = delete;
  WriteRecord(const WriteRecord&) = delete;
  WriteRecord& operator=(const WriteRecord&) = delete;
  ~WriteRecord();
  void Remove();

 private:
  WriteRecord() = default;
  int lock_ = -1;
  std::string path_;
};

// The test seam's hook, where one is set.
void AtStepOfWriteAsOne(AsOneStep step, size_t index);

}  // namespace morvelin::fsutil::detail
