// Construction and disposal of the data object, its row and view bookkeeping, and the hooks
// it forwards to its view.
#include "browser/browser_data.h"

#include <new>

#include "engine/locks.h"
#include "platform/clock.h"
#include "platform/heap.h"

namespace tamblin {

void BrowserDelay(int ms) { platform::CurrentClock().SleepMs(ms); }

// Allocation and release both size a row by this, so LinesPerRow must not change while rows exist.
std::size_t BrowserData::RowBytes() const {
  return sizeof(BrowserRow) + std::size_t{LinesPerRow} * sizeof(RowLine);
}

// The order of the assignments matters: Fileblock is set before QueryShared reads it, LinesPerRow
// before RowBytes uses it, and RowCapacity before ReleaseRows needs it to size the pointer array.
bool BrowserData::Init(bool ownedByWindow, ::tamblin::Fileblock fb, std::uint16_t linesPerRow,
                       std::uint16_t rowCapacity, ::tamblin::KeyNumber keyNumber,
                       const KeyString& lowKey, const KeyString& highKey, void* recordBuffer,
                       bool variableLength) {
  MaxVarLength = MaxVarRecordLength;
  ScanCount = 0;
  LockNesting = 0;
  Fileblock = fb;
  RecordBuffer = recordBuffer;
  VariableLength = variableLength;
  if (linesPerRow < 1 || linesPerRow > MaxLinesPerRow || rowCapacity < 1) return false;

  // The rows, one block each, so that rotating the page moves pointers and a row's storage
  // stays where it is while the browser lives.
  LinesPerRow = linesPerRow;
  std::size_t arrayBytes = std::size_t{rowCapacity} * sizeof(BrowserRow*);
  if (platform::HeapLargestBlock() < arrayBytes) return false;
  Rows = static_cast<BrowserRow**>(platform::HeapAllocate(arrayBytes));
  if (Rows == nullptr) return false;
  RowCapacity = rowCapacity;
  for (int i = 1; i <= rowCapacity; ++i) {
    void* block = platform::HeapLargestBlock() < RowBytes() ? nullptr
                                                            : platform::HeapAllocate(RowBytes());
    if (block == nullptr) {
      // Only the rows built so far are released: a failure at i = 3 gives back rows 2 and 1, then
      // the pointer array.
      ReleaseRows(i - 1);
      return false;
    }
    auto* row = new (block) BrowserRow;
    // The lines sit directly behind the row in the same block, so one HeapRelease returns both.
    row->Lines = new (static_cast<char*>(block) + sizeof(BrowserRow)) RowLine[linesPerRow];
    Rows[i - 1] = row;
  }

  bool shared = false;
  if (QueryShared(shared) != BrowseOk) {
    ReleaseRows(RowCapacity);
    return false;
  }
  SharedFileblock = shared;
  LinesInUse = LinesPerRow;
  ClearRows(1, true);

  LowKey = lowKey;  // a KeyString holds at most 30 characters
  HighKey = highKey;
  UseBatchHooks = false;
  PageRows = RowCapacity;
  CurrentRow = 1;
  PageReloaded = false;
  StatusOk = false;
  Window = nullptr;
  OwnedByWindow = ownedByWindow;
  KeyNumber = keyNumber;
  return true;
}

BrowserData* BrowserData::Create(bool ownedByWindow, ::tamblin::Fileblock fb,
                                 std::uint16_t linesPerRow, std::uint16_t rowCapacity,
                                 ::tamblin::KeyNumber keyNumber, const KeyString& lowKey,
                                 const KeyString& highKey, void* recordBuffer,
                                 bool variableLength) {
  auto* data = new (std::nothrow) BrowserData;
  if (data == nullptr) return nullptr;
  if (!data->Init(ownedByWindow, fb, linesPerRow, rowCapacity, keyNumber, lowKey, highKey,
                  recordBuffer, variableLength)) {
    delete data;
    return nullptr;
  }
  return data;
}

// `allocated` is below RowCapacity when Init stopped midway. The pointer array is always sized by
// RowCapacity, which is therefore zeroed only after the release.
void BrowserData::ReleaseRows(int allocated) {
  for (int i = allocated; i >= 1; --i) {
    Rows[i - 1]->~BrowserRow();
    platform::HeapRelease(Rows[i - 1], RowBytes());
  }
  platform::HeapRelease(Rows, std::size_t{RowCapacity} * sizeof(BrowserRow*));
  Rows = nullptr;
  RowCapacity = 0;
  PageRows = 0;
}

// A virtual call in a destructor reaches this class's Done, not an override, so a derived class's
// cleanup must run before this point.
BrowserData::~BrowserData() { Done(); }

void BrowserData::Done() {
  if (done_) return;
  done_ = true;
  if (Rows != nullptr) ReleaseRows(RowCapacity);
  if (Window != nullptr) {
    BrowserView* view = Window;
    // Cleared before the call, so that hooks reached from DataDisposed find no view to call.
    Window = nullptr;
    view->DataDisposed(*this);
  }
}

// ---- Hooks forwarded to the view ----

BrowserStatus BrowserData::FilterRecord(BrowserRow& row, bool& accept) {
  // Without a view each record is accepted. The progress step gets true for a rejected record and
  // is skipped when the filter fails.
  accept = true;
  if (Window == nullptr) return BrowseOk;
  BrowserStatus status = Window->FilterRecord(row, accept);
  if (status == BrowseOk && Window->ShowsFilterProgress()) Window->NoteFilterStep(!accept);
  return status;
}

BrowserStatus BrowserData::QueryShared(bool& shared) {
  shared = IsNetFileblockKeepStatus(Fileblock);
  return BrowseOk;
}

BrowserStatus BrowserData::BeforeBatch() { return BrowseOk; }
BrowserStatus BrowserData::AfterBatch() { return BrowseOk; }

BrowserStatus BrowserData::BuildRowText(BrowserRow& row) {
  return Window != nullptr ? Window->BuildRowText(row) : BrowseOk;
}

BrowserStatus BrowserData::BeforeRefresh() {
  return Window != nullptr ? Window->BeforeRefresh() : BrowseOk;
}

BrowserStatus BrowserData::AfterRefresh() {
  if (Window == nullptr) return BrowseOk;
  BrowserStatus status = Window->AfterRefresh();
  // Tested again because the hook just called may have detached the view.
  if (Window != nullptr) Window->EndFilterProgress();
  return status;
}

void BrowserData::ReportError(BrowserStatus code) {
  if (Window == nullptr) return;
  Window->ReportError(code);
  if (Window != nullptr) Window->EndFilterProgress();
}

// ---- Rows and view ----

void BrowserData::SetPageRows(int n) {
  // Too small a number also selects the full capacity, not one row: with RowCapacity 20, both 0
  // and 25 give 20.
  if (n < 1 || n > RowCapacity) n = RowCapacity;
  PageRows = static_cast<std::uint16_t>(n);
}

// Clamps to the filled rows: with four filled, 9 becomes 4. On an empty page LastFilledRow gives
// 0, which the last test lifts to 1.
void BrowserData::SetCurrentRow(int row) {
  if (row < 1) row = 1;
  if (row > LastFilledRow()) row = LastFilledRow();
  if (row == 0) row = 1;
  CurrentRow = static_cast<std::uint16_t>(row);
}

std::uint16_t BrowserData::LastFilledRow() const {
  for (int i = PageRows; i >= 1; --i)
    if (Row(i).Ref != 0) return static_cast<std::uint16_t>(i);
  return 0;
}

std::uint16_t BrowserData::FirstFilledRow() const {
  for (int i = 1; i <= PageRows; ++i)
    if (Row(i).Ref != 0) return static_cast<std::uint16_t>(i);
  return static_cast<std::uint16_t>(PageRows + 1);
}

void BrowserData::SaveView() {
  savedCurrentRow_ = CurrentRow;
  savedPageRows_ = PageRows;
  savedLastFilled_ = LastFilledRow();
}

// Compares positions and counts only; new contents in the same rows do not register.
bool BrowserData::ViewChanged() const {
  return savedCurrentRow_ != CurrentRow || savedPageRows_ != PageRows ||
         savedLastFilled_ != LastFilledRow();
}

// On an empty page LastFilledRow is 0, so even CurrentRow 1 fails the test and an empty key
// results.
KeyString BrowserData::CurrentKey() const {
  if (CurrentRow > 0 && CurrentRow <= LastFilledRow()) return Row(CurrentRow).Key;
  return KeyString();
}

RecordRef BrowserData::CurrentRef() const {
  if (CurrentRow > 0 && CurrentRow <= LastFilledRow()) return Row(CurrentRow).Ref;
  return 0;
}

// BuildRowText works on the row itself, so the old lines are copied first to tell whether the text
// changed. On failure Changed and TextFresh keep their values.
BrowserStatus BrowserData::BuildRow(BrowserRow& row) {
  WorkRow before;
  CopyRow(*before, row, LinesPerRow);
  BrowserStatus status = BuildRowText(row);
  if (status == BrowseOk) {
    row.Changed = LinesDiffer(row, *before, LinesInUse);
    row.TextFresh = true;
  }
  return status;
}

// Builds the text in a copy, so the row's own lines remain for comparison. `unchanged` is true
// only when both steps succeed and no line in use differs.
BrowserStatus BrowserData::VerifyRow(BrowserRow& row, bool retry, bool fullLength,
                                     bool& unchanged) {
  unchanged = false;
  BrowserStatus status = ReadRecord(row, retry, fullLength);
  if (status != BrowseOk) return status;
  WorkRow copy;
  CopyRow(*copy, row, LinesPerRow);
  status = BuildRowText(*copy);
  if (status != BrowseOk) return status;
  unchanged = !LinesDiffer(*copy, row, LinesInUse);
  return BrowseOk;
}

}  // namespace tamblin
