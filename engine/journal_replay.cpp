// The repair: replaying a save-mode journal.
//
// The journal is read once from the front, each whole record checked against the files
// (engine/journal_checks.h) before anything is written, then replayed from its last record
// back to its first (engine/journal.cpp says why). It ends at
// the end of the file, at a record cut short there, at the end tag, and at a tag of 0: a power
// cut can leave holes of zeros where journal writes did not reach the disk while later ones
// did. That is safe because no page or header reaches its file before the journal records
// before it are durable: the bytes missing from the journal belong to changes that never
// reached the files, so nothing after a hole needs undoing.
#include <algorithm>
#include <vector>

#include "engine/byte_order.h"
#include "engine/journal.h"
#include "engine/journal_checks.h"
#include "engine/slots.h"
#include "engine/call_guard.h"
#include "engine/page_cache.h"

namespace tamblin {

namespace {

enum class Step { Record, EndOfFile, EndTag, Failed };

Step Fail() {
  SetError(RepairFailed);
  return Step::Failed;
}

// One whole record of the journal, as read: its tag and its bytes (tag included).
struct JournalRecord {
  std::uint16_t Tag;
  std::vector<std::uint8_t> Bytes;
};

// One replay of a Fileblock's journal.
class JournalReplay {
 public:
  explicit JournalReplay(FileblockRecord& fb) : fb_(fb), check_(fb) {}

  // Reads the journal after its reserved byte and checks that every record belongs to these
  // files (engine/journal_checks.h); false (RepairFailed) before anything is written if one
  // does not.
  bool Scan();
  // Replays what Scan read and makes what it restored durable; false (RepairFailed) on the
  // first failure.
  bool Run();

 private:
  bool Read(void* buffer, std::uint16_t n, Step& outcome);
  Step ScanRecords();
  Step ReplayPage(const JournalRecord& r);
  Step ReplayHeader(const JournalRecord& r);
  void CutTornRecords();

  FileblockRecord& fb_;
  JournalCheck check_;
  std::vector<JournalRecord> records_;
  std::int32_t replayed_ = 1;         // where the scan has read up to in the dialog file
  bool dataHeaderRestored_ = false;   // a header record put the data header back
};

// Reads exactly n bytes; the end of the file (a short read there) finishes the journal. A
// short read of bytes the file holds is a read failure: the rest of the journal would be lost.
bool JournalReplay::Read(void* buffer, std::uint16_t n, Step& outcome) {
  ReadExact(fb_.DialogFile, buffer, n);
  if (EngineOk) {
    replayed_ += n;
    return true;
  }
  if (EngineError != FileReadError) {
    outcome = Fail();
    return false;
  }
  std::int32_t size = 0;
  ClearStatus();
  FileSize(fb_.DialogFile, size);
  outcome = EngineOk && size < replayed_ + n ? Step::EndOfFile : Fail();
  if (outcome == Step::EndOfFile) SetError(FileReadError);
  return false;
}

Step JournalReplay::ReplayPage(const JournalRecord& r) {
  KeyNumber k = PageRecord::KeyNumberOf(r.Bytes.data());
  std::uint8_t compact[MaxPageRecordLength];
  std::int32_t pageNumber = 0;
  std::int32_t used = PageCache().RestoreImage(r.Bytes.data(), fb_.Section(k).KeyLength, compact, pageNumber);
  if (used < 0) return Fail();
  if (pageNumber < 1 || pageNumber > fb_.RowCount) return Fail();
  WriteAt(fb_.IndexFile, SlotPosition(fb_, k, pageNumber), used, compact);
  return EngineOk ? Step::Record : Fail();
}

Step JournalReplay::ReplayHeader(const JournalRecord& r) {
  HeaderRecord record;
  record.DecodeFrom(r.Bytes.data());
  const int section = record.Section;
  const std::int32_t slotValue = record.SlotValue;
  if (section > fb_.IndexCount) return Fail();
  SectionDescriptor& s = fb_.Section(section);
  if (record.RelinkOnly()) {
    // Puts a link back and nothing else; the link 0 is a data record's FreeLink.
    std::int32_t slot = record.NamedSlot();
    if (slot < 1 || slot > s.SlotCount || slotValue < -1 || slotValue > s.SlotCount ||
        (slotValue == 0 && section != 0))
      return Fail();
    std::uint8_t link[Fixed32Length];
    Put32(link, slotValue);
    WriteAt(SectionFile(fb_, section), SlotPosition(fb_, section, slot), sizeof link, link);
    return EngineOk ? Step::Record : Fail();
  }
  SectionDescriptor restored = s;
  if (section == 0) {
    DecodeDataHeader(record.Image, restored);
    if (record.Image[DataHeader::IndexCountAt] != fb_.IndexCount) return Fail();
  } else {
    PageCache().DecodeHeader(record.Image, restored);
  }
  if (restored.SlotLength != s.SlotLength) return Fail();
  // Counts beyond the file's 32-bit positions can only come from a damaged journal.
  if (restored.SlotCount < 0 || restored.FreeCount < 0 ||
      !SlotInReach(fb_, section, restored.SlotCount))
    return Fail();
  if (slotValue != RestoreHeaderOnly) {
    // The operation took this slot from the chain: write its link back and rechain it.
    std::int32_t taken = restored.FreeHead;
    if (taken < 1 || taken > s.SlotCount || slotValue < -1 || slotValue > s.SlotCount)
      return Fail();
    s.FreeHead = slotValue;
    if (!ReleaseSlot(fb_, section, taken)) return Fail();
  }
  s.FreeHead = restored.FreeHead;
  s.FreeCount = restored.FreeCount;
  s.SlotCount = restored.SlotCount;
  s.SlotLength = restored.SlotLength;
  if (section == 0) {
    dataHeaderRestored_ = true;
    WriteDataHeader(fb_);
  } else {
    s.RootPage = restored.RootPage;
    s.AllowDuplicates = restored.AllowDuplicates;
    s.KeyCount = restored.KeyCount;
    PageCache().WriteHeader(fb_, section);
  }
  if (!EngineOk) return Fail();
  s.HeaderChanged = false;
  return Step::Record;
}

// A batch appends its records before its journal is durable, so a power cut can leave several
// of them behind the slots the restored header counts, the last one torn. They belong to no
// record; a part of a slot beyond the first slot after the last would make the file disagree
// with its header at the next open, so the file is cut back to whole slots. Only after the
// journal put the data header back: the bytes beyond its slots are then the interrupted
// operations' own.
void JournalReplay::CutTornRecords() {
  std::int32_t size = 0;
  FileSize(fb_.DataFile, size);
  if (!EngineOk) return;
  const std::int64_t length = fb_.RecordLength();
  const std::int64_t slots = std::int64_t{fb_.Section(0).SlotCount} + 1;
  if (size % length == 0 || size < (slots + 1) * length) return;
  SeekFile(fb_.DataFile, static_cast<std::int32_t>(size - size % length));
  if (EngineOk) WriteFile(fb_.DataFile, nullptr, 0);
}

// Reads the journal once from the front, each whole record, and checks that it belongs.
Step JournalReplay::ScanRecords() {
  Step outcome = Step::Record;
  std::uint8_t buffer[MaxPageRecordLength];
  for (;;) {
    if (!Read(buffer, RecordTagBytes, outcome)) return outcome;
    std::uint16_t t = Get16(buffer);
    std::int32_t length = RecordTagBytes;
    if (PageRecord::IsPageTag(t)) {
      if (!Read(buffer + length, PageRecord::KeyNumberBytes, outcome)) return outcome;
      length += PageRecord::KeyNumberBytes;
      KeyNumber k = PageRecord::KeyNumberOf(buffer);
      if (k < 1 || k > fb_.IndexCount) return Fail();
      auto rest = static_cast<std::uint16_t>(PageRecord::RestLength(t, fb_.Section(k).KeyLength));
      if (!Read(buffer + length, rest, outcome)) return outcome;
      length += rest;
      PageRecordNames page;
      const SectionDescriptor& index = fb_.Section(k);
      if (!PageCache().NamePageRecord(buffer, index.KeyLength, index.AllowDuplicates, page) ||
          !check_.PageRecordBelongs(k, page))
        return Fail();
    } else if (t == HeaderRecord::Tag) {
      if (!Read(buffer + length, HeaderRecord::EncodedLength - RecordTagBytes, outcome)) return outcome;
      length = HeaderRecord::EncodedLength;
      if (!check_.HeaderRecordBelongs(buffer)) return Fail();
    } else if (t == EndRecord::Tag) {
      return Step::EndTag;
    } else if (t == 0) {
      return Step::EndOfFile;  // bytes of the journal that never arrived
    } else {
      return Fail();
    }
    records_.push_back({t, std::vector<std::uint8_t>(buffer, buffer + length)});
  }
}

bool JournalReplay::Scan() {
  ClearStatus();
  SeekFile(fb_.DialogFile, 1);
  if (!EngineOk) return Fail(), false;
  if (ScanRecords() == Step::Failed) return false;
  if (!check_.RecordsAgree()) return Fail(), false;
  ClearStatus();  // the end of the file ended the journal
  return true;
}

bool JournalReplay::Run() {
  for (auto r = records_.rbegin(); r != records_.rend(); ++r) {
    ClearStatus();
    Step outcome = r->Tag == HeaderRecord::Tag ? ReplayHeader(*r) : ReplayPage(*r);
    if (outcome != Step::Record) return Fail(), false;
  }

  // The journal may go only once what it restored is durable, however it ended.
  ClearStatus();
  if (dataHeaderRestored_) CutTornRecords();
  if (EngineOk) WriteDataHeader(fb_);
  if (EngineOk) FlushFile(fb_.DataFile);
  if (EngineOk && fb_.IndexCount > 0) FlushFile(fb_.IndexFile);
  if (!EngineOk || !EndJournal(fb_)) return Fail(), false;
  return true;
}

}  // namespace

bool RepairFileblock(FileblockRecord& fb) {
  if (fb.ReadOnly) {
    SetError(NoRepairReadOnly);
    return false;
  }
  ClearStatus();
  // Until a replay succeeds, no change may build on what this one leaves.
  fb.RepairOwed = true;
  PageCache().ForgetPages(&fb);
  for (int k = 1; k <= fb.IndexCount; ++k) fb.Section(k).PositionValid = false;
  // Nothing is written before the whole journal has shown that it belongs to these files.
  // A journal in a dialog file of another stamp than the data file's was written beside
  // other files (another Fileblock's, or these before they were put back from a copy). A
  // dialog file without a stamp (0) is of an engine that wrote none: its records must prove
  // the rest.
  std::uint8_t stamp = 0;
  ReadAt(fb.DialogFile, 0, 1, &stamp);
  if (!EngineOk || (stamp != 0 && stamp != fb.JournalStamp)) return Fail(), false;
  JournalReplay replay(fb);
  if (!replay.Scan()) return false;
  const std::uint8_t reserved = fb.SaveMode ? fb.JournalStamp : 0;
  SeekFile(fb.DialogFile, 0);
  if (EngineOk) WriteFile(fb.DialogFile, &reserved, 1);
  if (!EngineOk) return Fail(), false;
  if (!replay.Run()) return false;
  fb.RepairOwed = false;
  fb.Section(0).HeaderChanged = false;
  // Rows the interrupted operation appended may not all have reached the index file; the
  // restored page counts say how many rows are in use, so the next growth fills them again.
  fb.RowCount = 0;
  for (int k = 1; k <= fb.IndexCount; ++k)
    fb.RowCount = std::max(fb.RowCount, fb.Section(k).SlotCount);
  return true;
}

}  // namespace tamblin
