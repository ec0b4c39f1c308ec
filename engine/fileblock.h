// The in-memory Fileblock record, the section descriptors holding the working copy of each
// section header, and the list of open Fileblocks.
#pragma once

#include <cstdint>

#include "engine/engine_file.h"
#include "engine/types.h"

namespace tamblin {

constexpr std::uint16_t SignatureWord1 = 0x5851;
constexpr std::uint16_t SignatureWord2 = 0x1119;
constexpr int MaxHeight = 8;

struct PathEntry {
  std::int32_t Page = 0;
  std::uint8_t Index = 0;
};

// Section 0 is the data file, section k is index k.
struct SectionDescriptor {
  std::int32_t KeyCount = 0;
  std::int32_t FreeHead = -1;
  std::int32_t FreeCount = 0;
  std::int32_t SlotCount = 0;
  std::int32_t SlotLength = 0;  // RecordLength, or the page length of an index
  std::int32_t RootPage = 0;
  bool AllowDuplicates = false;
  bool HeaderChanged = false;
  bool HeaderWritten = false;
  bool TakenFromChain = false;
  bool SequentialAllowed = true;
  bool PositionValid = false;
  std::uint8_t KeyLength = 0;
  std::int32_t SectionOffset = 0;
  PathEntry Path[MaxHeight];
  std::uint8_t PathDepth = 0;
};

struct BatchState;
struct SharedState;  // engine/shared_fileblock.h
struct RedoLog;

struct FileblockRecord {
  std::uint16_t Signature[2] = {0, 0};
  EngineFile DataFile;
  EngineFile IndexFile;
  EngineFile DialogFile;
  std::uint8_t IndexCount = 0;
  std::int32_t RowLength = 0;
  std::int32_t RowCount = 0;
  SectionDescriptor** Sections = nullptr;  // IndexCount + 1 entries
  bool ModifiedMarked = false;
  bool ReadOnly = false;
  bool SaveMode = false;
  SharedState* LockInfo = nullptr;  // set while the Fileblock is shared with other programs
  // A change failed half-way outside save mode (a key operation, or writing back a page or an
  // index header): the index may be half-changed, so the data header keeps its ModifiedMark
  // and the next open asks for a rebuild.
  bool RebuildNeeded = false;
  // Save mode: a replay of the journal failed, so the files may be half restored. Every change
  // is refused until a replay succeeds (the next open runs it again).
  bool RepairOwed = false;
  // Save mode: the stamp the data header and the dialog file's reserved byte share (0: none).
  std::uint8_t JournalStamp = 0;
  // Save mode: journal records were written since the journal was last made durable.
  bool JournalUnsynced = false;
  BatchState* Batch = nullptr;  // the open batch (fileblock/batch.h), or null
  RedoLog* Redo = nullptr;      // the held-back writes and the redo log (engine/redo_log.h), or null
  // Searches read index pages the buffer holds no changes of straight from a read-only
  // mapping of the index file (index/mapped_pages.h). An open that shares the index file with
  // programs that change it clears this: their changes would not be seen in the page buffer.
  bool MapIndexPages = true;
  // Buffered index pages of this Fileblock that may differ from the index file: the dirty
  // ones, and one more for every write-back that failed (such a page stays unlike the file
  // for as long as it is buffered, so the count is not taken back). While it is not 0 a
  // search looks in the page buffer before it reads the mapping.
  std::int32_t ChangedPages = 0;

  SectionDescriptor& Section(int k) { return *Sections[k]; }
  std::int32_t RecordLength() const { return Sections[0]->SlotLength; }
};

struct OpenListNode {
  OpenListNode* Next = nullptr;
  Fileblock Block = nullptr;
};

extern OpenListNode* OpenList;

// True when fb is registered in OpenList (compares pointers only; never reads through fb).
[[nodiscard]] bool IsOpenFileblock(Fileblock fb);
[[nodiscard]] bool HasSignature(Fileblock fb);

// The section table and its descriptors come from the heap model; false (nothing allocated)
// when memory runs out.
[[nodiscard]] bool AllocateSections(FileblockRecord& record, int indexCount);
// The record itself; null when memory runs out.
FileblockRecord* AllocateFileblockRecord();
[[nodiscard]] bool RegisterFileblock(Fileblock fb);  // false when the list node does not fit
// The reverse, for ReleaseFileblock (fileblock/release_fileblock.h), the one way a record is
// given up: the section table and its descriptors go back to the heap model, the record
// leaves OpenList.
void ReleaseSections(FileblockRecord& record);
void UnregisterFileblock(Fileblock fb);

}  // namespace tamblin
