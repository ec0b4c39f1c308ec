// The repair: replaying a save-mode journal.
//
// The journal is read once from the front to find where each whole record starts, then
// replayed from its last record back to its first (engine/journal.cpp says why). It ends at
// the end of the file, at a record cut short there, at the end tag, and at a tag of 0: a power
// cut can leave holes of zeros where journal writes did not reach the disk while later ones
// did. That is safe because no page or header reaches its file before the journal records
// before it are durable: the bytes missing from the journal belong to changes that never
// reached the files, so nothing after a hole needs undoing.
#include <algorithm>
#include <vector>

#include "engine/byte_order.h"
#include "engine/journal.h"
#include "engine/slots.h"
#include "engine/call_guard.h"
#include "index/index_journal.h"
#include "index/index_lifecycle.h"

namespace tamblin {

namespace {

enum class Step { Record, EndOfFile, EndTag, Failed };

Step Fail() {
  SetError(RepairFailed);
  return Step::Failed;
}

// Where a record starts in the dialog file, and its tag.
struct RecordStart {
  std::int32_t At;
  std::uint16_t Tag;
};

// One replay of a Fileblock's journal.
class JournalReplay {
 public:
  explicit JournalReplay(FileblockRecord& fb) : fb_(fb) {}

  // Reads and replays the journal after its reserved byte and makes what it restored
  // durable; false (RepairFailed) on the first failure.
  bool Run();

 private:
  bool Read(void* buffer, std::uint16_t n, Step& outcome);
  Step Scan(std::vector<RecordStart>& records);
  Step ReplayPage(std::uint16_t items);
  Step ReplayHeader();
  void CutTornRecords();

  FileblockRecord& fb_;
  std::int32_t replayed_ = 1;         // where the replay has read up to in the dialog file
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

Step JournalReplay::ReplayPage(std::uint16_t items) {
  Step outcome = Step::Record;
  std::uint8_t record[MaxPageBytes];
  Put16(record, items);
  if (!Read(record + PageRecord::TagBytes, PageRecord::KeyNumberBytes, outcome)) return outcome;
  KeyNumber k = PageRecord::KeyNumberOf(record);
  if (k < 1 || k > fb_.IndexCount) return Fail();
  IndexPage page;
  PageRecord r;
  r.KeyLength = fb_.Section(k).KeyLength;
  r.Page = &page;
  auto rest = static_cast<std::uint16_t>(PageRecord::RestLength(items, r.KeyLength));
  if (!Read(record + PageRecord::HeadLength, rest, outcome)) return outcome;
  if (!r.DecodeFrom(record)) return Fail();
  if (r.PageNumber < 1 || r.PageNumber > fb_.RowCount) return Fail();
  std::int32_t used = CompactPage(page, r.KeyLength, record);
  WriteAt(fb_.IndexFile, PagePosition(fb_, k, r.PageNumber), used, record);
  return EngineOk ? Step::Record : Fail();
}

Step JournalReplay::ReplayHeader() {
  Step outcome = Step::Record;
  std::uint8_t bytes[HeaderRecord::EncodedLength];
  Put16(bytes, HeaderRecord::Tag);
  if (!Read(bytes + HeaderRecord::TagBytes, HeaderRecord::EncodedLength - HeaderRecord::TagBytes,
            outcome))
    return outcome;
  HeaderRecord record;
  record.DecodeFrom(bytes);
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
    DecodeIndexHeader(record.Image, restored);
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
    WriteIndexHeader(fb_, section);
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

// Reads the journal once from the front, finding where each whole record starts.
Step JournalReplay::Scan(std::vector<RecordStart>& records) {
  Step outcome = Step::Record;
  std::uint8_t buffer[MaxPageBytes];
  for (;;) {
    std::int32_t at = replayed_;
    if (!Read(buffer, RecordTagBytes, outcome)) return outcome;
    std::uint16_t t = Get16(buffer);
    if (PageRecord::IsPageTag(t)) {
      if (!Read(buffer, PageRecord::KeyNumberBytes, outcome)) return outcome;
      KeyNumber k = Get16(buffer);
      if (k < 1 || k > fb_.IndexCount) return Fail();
      auto rest = static_cast<std::uint16_t>(PageRecord::RestLength(t, fb_.Section(k).KeyLength));
      if (!Read(buffer, rest, outcome)) return outcome;
    } else if (t == HeaderRecord::Tag) {
      if (!Read(buffer, HeaderRecord::EncodedLength - HeaderRecord::TagBytes, outcome))
        return outcome;
    } else if (t == EndRecord::Tag) {
      return Step::EndTag;
    } else if (t == 0) {
      return Step::EndOfFile;  // bytes of the journal that never arrived
    } else {
      return Fail();
    }
    records.push_back({at, t});
  }
}

bool JournalReplay::Run() {
  std::vector<RecordStart> records;
  if (Scan(records) == Step::Failed) return false;
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    ClearStatus();
    SeekFile(fb_.DialogFile, r->At + RecordTagBytes);
    if (!EngineOk) return Fail(), false;
    replayed_ = r->At + RecordTagBytes;
    Step outcome = r->Tag == HeaderRecord::Tag ? ReplayHeader() : ReplayPage(r->Tag);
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
  DropPages(&fb);
  for (int k = 1; k <= fb.IndexCount; ++k) fb.Section(k).PositionValid = false;
  const std::uint8_t reserved = 0;
  SeekFile(fb.DialogFile, 0);
  if (EngineOk) WriteFile(fb.DialogFile, &reserved, 1);
  if (!EngineOk) return Fail(), false;

  JournalReplay replay(fb);
  if (!replay.Run()) return false;
  fb.Section(0).HeaderChanged = false;
  // Rows the interrupted operation appended may not all have reached the index file; the
  // restored page counts say how many rows are in use, so the next growth fills them again.
  fb.RowCount = 0;
  for (int k = 1; k <= fb.IndexCount; ++k)
    fb.RowCount = std::max(fb.RowCount, fb.Section(k).SlotCount);
  return true;
}

}  // namespace tamblin
