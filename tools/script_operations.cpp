// The operations of the script language, each a thin call of the engine operation of the
// same name.
#include <cstring>
#include <filesystem>

#include "engine/engine_file.h"
#include "engine/fileblock.h"
#include "tools/hex.h"
#include "tools/key_builder.h"
#include "tools/script.h"
#include "tools/script_fields.h"

namespace tamblin::tool {

namespace {

// Whether two Fileblock names reach the same data or index file.
bool SameFileblock(std::string_view a, std::string_view b) {
  namespace fs = std::filesystem;
  // weakly_canonical also accepts a path whose last parts do not exist yet, so the name of a
  // Fileblock still to be made can be compared, and two spellings of one path come out equal.
  auto same = [](const std::string& x, const std::string& y) {
    std::error_code ec;
    return fs::weakly_canonical(x, ec) == fs::weakly_canonical(y, ec);
  };
  // The names are resolved aside: the status of the script's last operation stays as it was.
  SavedStatus status;
  SaveStatus(status);
  FileblockFileNames fa, fb;
  bool resolved = ResolveFileblockNames(a, fa) && ResolveFileblockNames(b, fb);
  RestoreStatus(status);
  // One shared file is enough for a match, even when the other differs. A name that does not
  // resolve matches nothing.
  return resolved && (same(fa.Data, fb.Data) || same(fa.Index, fb.Index));
}

}  // namespace

// 0 stands for "no Fileblock open"; RecordBuffer and DoGetRecord size their buffers with that case
// in mind.
std::int32_t ScriptRunner::RecordLength() const { return fb_ ? fb_->RecordLength() : 0; }

// A record buffer: FreeLink 0, then the bytes, zero-padded to the record length. With no
// Fileblock open the engine refuses the call before it looks at the buffer.
std::vector<std::uint8_t> ScriptRunner::RecordBuffer(const std::string& bytes) const {
  std::int32_t length = RecordLength();
  // Checked only with a Fileblock open: at length 0 every record would be refused here, and the
  // script would never see the engine's own error. With record length 20, 16 bytes pass and 17 do
  // not.
  if (fb_ && bytes.size() + 4 > static_cast<std::size_t>(length))
    throw ScriptSyntaxError{"record bytes longer than " + std::to_string(length - 4) +
                            " (the record length " + std::to_string(length) + " minus 4)"};
  // The larger of the two sizes keeps the copy below inside the buffer when the length is 0. With
  // length 20 and 10 bytes given, the bytes land at offsets 4 to 13 and offsets 14 to 19 stay
  // zero.
  std::vector<std::uint8_t> buffer(std::max<std::size_t>(static_cast<std::size_t>(length), bytes.size() + 4), 0);
  std::memcpy(buffer.data() + 4, bytes.data(), bytes.size());
  return buffer;
}

void ScriptRunner::DoMakeFileblock(const ScriptFields& f) {
  auto recordLength = f.Number<std::int32_t>(1, "RECLEN");
  std::vector<KeyBuilder> builders;
  std::string error;
  for (std::size_t i = 2; i < f.Count(); ++i) {
    KeyBuilder builder;
    if (!ParseKeyDescription(f.Word(i), builder, error)) throw ScriptSyntaxError{error};
    builders.push_back(builder);
  }
  // The count goes to the engine as 16 bits; without this check 65536 indexes would arrive as 0.
  if (builders.size() > UINT16_MAX) throw ScriptSyntaxError{"too many indexes"};
  auto keys = KeyDescriptions(builders);
  MakeFileblock(f.Word(0), recordLength, static_cast<std::uint16_t>(builders.size()), keys.data());
  Report();
}

void ScriptRunner::DoOpenFileblock(const ScriptFields& f) {
  bool readOnly = false, save = false;
  for (std::size_t i = 1; i < f.Count(); ++i) {
    if (f.Word(i) == "readonly") readOnly = true;
    else if (f.Word(i) == "save") save = true;
    else throw ScriptSyntaxError{"unknown open mode \"" + std::string(f.Word(i)) + "\" (readonly, save)"};
  }
  // The runner has a single handle, fb_, so a second open must wait for CloseFileblock. The mode
  // words are checked first, so a misspelt one is reported even while a Fileblock is open.
  if (fb_) throw ScriptSyntaxError{"a Fileblock is open already; close it first"};
  OpenFileblock(fb_, f.Word(0), readOnly, false, save, shared_);
  // Kept only after a successful open, for DoRebuildFileblock to compare its target with.
  if (EngineOk) openName_ = f.Word(0);
  Report();
}

void ScriptRunner::DoFlushFileblock(const ScriptFields&) {
  // There is no check for an open Fileblock here or in the other plain calls: fb_ is passed as it
  // is, and the engine's status decides what the line reports.
  FlushFileblock(fb_);
  Report();
}

void ScriptRunner::DoBeginBatch(const ScriptFields&) {
  BeginBatch(fb_);
  Report();
}

void ScriptRunner::DoCommitBatch(const ScriptFields&) {
  CommitBatch(fb_);
  Report();
}

void ScriptRunner::DoAbortBatch(const ScriptFields&) {
  AbortBatch(fb_);
  Report();
}

void ScriptRunner::DoCloseFileblock(const ScriptFields&) {
  CloseFileblock(fb_);
  // The test is on the handle, not on EngineOk: what matters to the browser is whether the
  // Fileblock is still there.
  if (!fb_) CloseBrowser();  // it would browse a Fileblock that is gone
  Report();
}

void ScriptRunner::DoAddRecord(const ScriptFields& f) {
  auto buffer = RecordBuffer(f.Bytes(0));
  RecordRef ref = 0;
  AddRecord(fb_, ref, buffer.data());
  // A failed AddRecord leaves "$" standing for nothing, so that no key lands on another record.
  lastAdded_ = EngineOk ? std::optional<RecordRef>(ref) : std::nullopt;
  Report(std::to_string(ref));
}

void ScriptRunner::DoGetRecord(const ScriptFields& f) {
  auto ref = f.Ref(0);
  // At least one byte, so that data() points at real storage when no Fileblock is open.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(RecordLength(), 1)), 0);
  GetRecord(fb_, ref, buffer.data());
  // The whole buffer is shown, the 4 FreeLink bytes included, while AddRecord and PutRecord take
  // only the bytes after them. Drop the first 4 bytes before feeding this output back.
  Report(ToHex(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size())));
}

void ScriptRunner::DoPutRecord(const ScriptFields& f) {
  auto ref = f.Ref(0);
  // The buffer covers the full record length, so bytes the script leaves off are passed as zeros,
  // not as the record's old contents.
  auto buffer = RecordBuffer(f.Bytes(1));
  PutRecord(fb_, ref, buffer.data());
  Report();
}

void ScriptRunner::DoDeleteRecord(const ScriptFields& f) {
  DeleteRecord(fb_, f.Ref(0));
  Report();
}

void ScriptRunner::DoLockFileblock(const ScriptFields&) {
  LockFileblock(fb_);
  Report();
}

void ScriptRunner::DoReadLockFileblock(const ScriptFields&) {
  ReadLockFileblock(fb_);
  Report();
}

void ScriptRunner::DoUnlockFileblock(const ScriptFields&) {
  UnlockFileblock(fb_);
  Report();
}

void ScriptRunner::DoLockRecord(const ScriptFields& f) {
  LockRecord(fb_, f.Ref(0));
  Report();
}

void ScriptRunner::DoUnlockRecord(const ScriptFields& f) {
  UnlockRecord(fb_, f.Ref(0));
  Report();
}

void ScriptRunner::DoTaskNumber(const ScriptFields&) {
  std::uint16_t task = TaskNumber(fb_);
  Report(std::to_string(task));
}

void ScriptRunner::DoUsedRecords(const ScriptFields&) {
  std::int32_t n = UsedRecords(fb_);
  Report(std::to_string(n));
}

void ScriptRunner::DoAddKey(const ScriptFields& f) {
  auto k = f.Number<KeyNumber>(0, "K");
  auto ref = f.Ref(1);
  KeyString key = f.WholeKey(2);
  // The key goes in without touching positions_, so a walk under way on this index keeps its
  // place.
  AddKey(fb_, k, ref, key);
  Report();
}

void ScriptRunner::DoDeleteKey(const ScriptFields& f) {
  auto k = f.Number<KeyNumber>(0, "K");
  auto ref = f.Ref(1);
  KeyString key = f.WholeKey(2);
  DeleteKey(fb_, k, ref, key);
  Report();
}

// NextKey and PrevKey: with REF and HEXKEY the index's Key and Ref are set from them first.
// Running off the end of the index (10250 for NextKey, 10260 for PrevKey) is the normal end
// of a walk: the line shows the error but does not count as failed.
void ScriptRunner::Step(const ScriptFields& f, const char* usage,
                        void (*step)(Fileblock, KeyNumber, RecordRef&, KeyString&), std::int16_t walkEnd) {
  // A position is a reference and a key together, so one without the other is refused. With K
  // alone the step goes on from the stored position.
  if (f.Count() == 2) throw ScriptSyntaxError{usage};
  auto k = f.Number<KeyNumber>(0, "K");
  // One position per index number, shared with SearchKey and FindKeyAndRef: a NextKey K after
  // either continues from the entry it left here.
  Position& pos = positions_[k];
  if (f.Count() == 3) {
    // Both words are read before the position changes, so a bad REF or HEXKEY leaves the walk
    // where it was.
    auto ref = f.Ref(1);
    pos.Key = f.Key(2);
    pos.Ref = ref;
  }
  step(fb_, k, pos.Ref, pos.Key);
  // Taken from the engine's status right after the step. failed_ can be cleared only after Report,
  // which would otherwise mark the line as failed.
  bool ended = !EngineOk && EngineError == walkEnd;
  Report(Entry(pos.Ref, pos.Key));
  if (ended) failed_ = false;
}

void ScriptRunner::DoNextKey(const ScriptFields& f) {
  // The end code must belong to the direction: with NoSmallerKey here, a walk reaching the last
  // key would count as a failure.
  Step(f, "usage: NextKey K [REF HEXKEY]", NextKey, NoLargerKey);
}

void ScriptRunner::DoPrevKey(const ScriptFields& f) {
  Step(f, "usage: PrevKey K [REF HEXKEY]", PrevKey, NoSmallerKey);
}

void ScriptRunner::DoSearchKey(const ScriptFields& f) {
  auto k = f.Number<KeyNumber>(0, "K");
  KeyString key = f.Key(1);
  Position& pos = positions_[k];
  pos.Key = key;
  // pos.Key goes in as the key sought and is printed afterwards as the entry's key, so the stored
  // position follows the search.
  SearchKey(fb_, k, pos.Ref, pos.Key);
  Report(Entry(pos.Ref, pos.Key));
}

void ScriptRunner::DoFindKeyAndRef(const ScriptFields& f) {
  auto k = f.Number<KeyNumber>(0, "K");
  auto ref = f.Ref(1);
  KeyString key = f.Key(2);
  auto direction = f.Number<std::int16_t>(3, "DIR");
  Position& pos = positions_[k];
  pos.Ref = ref;
  pos.Key = key;
  FindKeyAndRef(fb_, k, pos.Ref, pos.Key, direction);
  Report(Entry(pos.Ref, pos.Key));
}

void ScriptRunner::DoUsedKeys(const ScriptFields& f) {
  std::int32_t n = UsedKeys(fb_, f.Number<KeyNumber>(0, "K"));
  Report(std::to_string(n));
}

void ScriptRunner::DoApproxRelativePosition(const ScriptFields& f) {
  auto k = f.Number<KeyNumber>(0, "K");
  auto scale = f.Number<std::uint16_t>(1, "SCALE");
  auto ref = f.Ref(2);
  KeyString key = f.Key(3);
  std::uint16_t relPos = 0;
  // The engine takes the key before the reference, the reverse of the script's word order. Key and
  // reference are locals, so the index's walk position does not move.
  ApproxRelativePosition(fb_, k, relPos, scale, key, ref);
  Report(std::to_string(relPos));
}

void ScriptRunner::DoApproxKeyAndRef(const ScriptFields& f) {
  auto k = f.Number<KeyNumber>(0, "K");
  auto relPos = f.Number<std::uint16_t>(1, "RELPOS");
  auto scale = f.Number<std::uint16_t>(2, "SCALE");
  KeyString key;
  RecordRef ref = 0;
  // The entry found is only printed, not stored in positions_. To walk on from it, the script
  // passes its REF and HEXKEY to NextKey or PrevKey.
  ApproxKeyAndRef(fb_, k, relPos, scale, key, ref);
  Report(Entry(ref, key));
}

void ScriptRunner::DoRebuildFileblock(const ScriptFields& f) {
  auto recordLength = f.Number<std::int32_t>(1, "RECLEN");
  std::vector<KeyBuilder> builders;
  std::string error;
  for (std::size_t i = 2; i < f.Count(); ++i) {
    KeyBuilder builder;
    if (!ParseKeyBuilder(f.Word(i), builder, error)) throw ScriptSyntaxError{error};
    builders.push_back(builder);
  }
  if (builders.size() > UINT16_MAX) throw ScriptSyntaxError{"too many indexes"};
  // The key builder reads the record's bytes; a key outside the record would read past it.
  if (!KeysFitRecord(builders, recordLength, error)) throw ScriptSyntaxError{error};
  // fb_ is tested first because openName_ keeps its last value after a close.
  if (fb_ && SameFileblock(f.Word(0), openName_))
    throw ScriptSyntaxError{std::string(f.Word(0)) + " is open; close it first"};
  // Must come before RebuildFileblock: BuildKeyFromSpec is passed as a bare function, so the
  // builders have to reach it by this separate step.
  SetRebuildKeys(builders);
  auto keys = KeyDescriptions(builders);
  RebuildFileblock(f.Word(0), recordLength, static_cast<std::uint16_t>(builders.size()), keys.data(),
                   BuildKeyFromSpec);
  Report();
}

void ScriptRunner::DoVerifyFileblock(const ScriptFields&) {
  std::vector<std::string> violations = VerifyFileblock(fb_);
  // An empty list does not by itself mean success; the call may have failed outright, and Report
  // shows which.
  if (violations.empty()) return Report();
  // Violations can be found while the engine's status is still good; the line then needs an error
  // code of its own. Otherwise the engine's code is kept.
  std::int16_t code = EngineOk ? std::int16_t{ConsistencyEndangered} : EngineError;
  std::size_t n = violations.size();
  PrintLine("error " + std::to_string(code) + " " + std::to_string(n) +
            (n == 1 ? " violation" : " violations"));
  for (const std::string& v : violations) PrintLine("  " + v);
}

}  // namespace tamblin::tool
