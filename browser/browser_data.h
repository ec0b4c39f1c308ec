// The browser's data object: the rows of one page over one index of a Fileblock, how it
// moves through the index (key range, the owner's filter, lock retries), the page
// operations, and the thumb positions of the page's scroll bar. It knows nothing of
// painting; what it needs of its window goes through BrowserView.
//
// Rows are numbered 1..RowCapacity; rows 1..PageRows are the page. After every operation
// the page holds a gap-free run of entries in index order from row 1, empty rows only
// below it, and rows above PageRows are empty.
#pragma once

#include <cstdint>

#include "browser/browser_row.h"
#include "browser/browser_view.h"
#include "engine/types.h"
#include "index/key.h"

namespace tamblin {

// Attempts and pauses of the retried engine calls.
inline constexpr int EngineCallAttempts = 33;
inline constexpr int ReadLockAttempts = 5;
inline constexpr int RetryPauseMs = 30;
inline constexpr int LockPauseMs = 50;
inline constexpr int ScansBeforeLockPause = 64;
inline constexpr std::uint16_t MaxVarRecordLength = 65520;

// Where a scroll leaves the current row (the `mode` of ScrollForward, ScrollBackward,
// StepForward and StepBackward). Each mode does what the ones before it do.
enum ScrollMode : std::uint16_t {
  ScrollKeepsRow = 0,  // the current row stays where it is
  // Nothing scrolled: the current row goes to the last filled row (forward) or row 1.
  ScrollToEdgeAtEnd = 1,
  // Rows scrolled in: the current row goes to the new row next to the rows kept.
  ScrollToFirstNewRow = 2,
};

class BrowserData {
 public:
  BrowserData() = default;
  BrowserData(const BrowserData&) = delete;
  BrowserData& operator=(const BrowserData&) = delete;

  // Builds the row buffer through the heap model and asks whether the Fileblock is shared.
  // False when the rows do not fit or the question fails; nothing stays allocated then.
  bool Init(bool ownedByWindow, ::tamblin::Fileblock fb, std::uint16_t linesPerRow,
            std::uint16_t rowCapacity, ::tamblin::KeyNumber keyNumber, const KeyString& lowKey,
            const KeyString& highKey, void* recordBuffer, bool variableLength);
  // A plain data object made and initialised; null when Init fails.
  static BrowserData* Create(bool ownedByWindow, ::tamblin::Fileblock fb,
                             std::uint16_t linesPerRow, std::uint16_t rowCapacity,
                             ::tamblin::KeyNumber keyNumber, const KeyString& lowKey,
                             const KeyString& highKey, void* recordBuffer, bool variableLength);

  // ---- Virtual operations: what an owner may override ----
  // Releases the rows and detaches from the window; runs once, also from the destructor.
  virtual ~BrowserData();
  virtual void Done();
  virtual BrowserStatus FilterRecord(BrowserRow& row, bool& accept);
  virtual BrowserStatus QueryShared(bool& shared);
  virtual BrowserStatus ReadRecord(BrowserRow& row, bool retry, bool fullLength);
  virtual BrowserStatus NextAccepted(BrowserRow& row);
  virtual BrowserStatus PrevAccepted(BrowserRow& row);
  virtual BrowserStatus SearchAccepted(BrowserRow& row, std::int16_t direction);
  virtual BrowserStatus SearchPlain(BrowserRow& row, std::int16_t direction);
  virtual BrowserStatus LockForBrowse();
  virtual BrowserStatus UnlockAfterBrowse();
  virtual bool KeyInRange(const KeyString& key);
  virtual BrowserStatus BeforeBatch();
  virtual BrowserStatus AfterBatch();
  virtual BrowserStatus BuildRowText(BrowserRow& row);
  virtual BrowserStatus BeforeRefresh();
  virtual BrowserStatus AfterRefresh();
  virtual BrowserStatus RefreshRows(bool& changed, std::uint16_t from, std::uint16_t to);
  virtual BrowserStatus FirstPage(bool& changed);
  virtual BrowserStatus LastPage(bool& changed);
  virtual BrowserStatus ScrollForward(std::uint16_t count, std::uint16_t& scrolled,
                                      bool refreshNew, std::uint16_t mode, bool& changed);
  virtual BrowserStatus ScrollBackward(std::uint16_t count, std::uint16_t& scrolled,
                                       bool refreshNew, std::uint16_t mode, bool& changed);
  virtual BrowserStatus Resync(bool& changed);
  virtual void ReportError(BrowserStatus code);
  // Where searches from the top of the key range start: HighKey followed by characters 255.
  // A data object with a narrower range test narrows this with it.
  virtual KeyString TopOfRange();

  // ---- Page size and position (non-virtual) ----
  BrowserStatus GrowPage(std::uint16_t n);
  BrowserStatus ShrinkPage(std::uint16_t n);
  BrowserStatus GoTo(::tamblin::KeyNumber keyNumber, KeyString key, RecordRef ref,
                     std::uint16_t row, std::uint16_t pageRows, bool& changed);

  // ---- The status-keeping layer the window calls; results land in StatusOk ----
  void SetStatus(BrowserStatus code);
  void ShowFirstPage(bool& changed);
  void ShowLastPage(bool& changed);
  void StepForward(std::uint16_t count, std::uint16_t& scrolled, bool refreshNew,
                   std::uint16_t mode, bool& changed);
  void StepBackward(std::uint16_t count, std::uint16_t& scrolled, bool refreshNew,
                    std::uint16_t mode, bool& changed);
  void Reload(bool& changed);
  void GrowPageTo(std::uint16_t n);
  void ShrinkPageTo(std::uint16_t n);
  void ShowKey(::tamblin::KeyNumber keyNumber, const KeyString& key, RecordRef ref,
               std::uint16_t row, std::uint16_t pageRows);

  // ---- Rows and view ----
  void SetCurrentRow(int row);
  void SetPageRows(int n);
  std::uint16_t LastFilledRow() const;   // 0 if none
  std::uint16_t FirstFilledRow() const;  // PageRows + 1 if none
  void SaveView();
  bool ViewChanged() const;
  KeyString CurrentKey() const;
  RecordRef CurrentRef() const;
  BrowserStatus BuildRow(BrowserRow& row);
  BrowserStatus VerifyRow(BrowserRow& row, bool retry, bool fullLength, bool& unchanged);
  BrowserRow& Row(int i) { return *Rows[i - 1]; }
  const BrowserRow& Row(int i) const { return *Rows[i - 1]; }

  // ---- Thumb positions on a scale of `range` steps ----
  void ThumbPosition(std::uint16_t& position, std::uint16_t range, const KeyString& key,
                     RecordRef ref);
  void KeyForThumb(std::uint16_t position, std::uint16_t range, KeyString& key, RecordRef& ref);

  // ---- Index access used by the page and thumb operations ----
  BrowserStatus BeginAccess();
  BrowserStatus EndAccess();
  // Closes the bracket after a failed step, leaving that step's error in the engine's status
  // for the owner to show (releasing the lock would clear it).
  void EndAccessAfterFailure();
  void ClampStartKey(KeyString& key, RecordRef& ref);

  // ---- Fields ----
  std::uint16_t MaxVarLength = MaxVarRecordLength;
  ::tamblin::KeyNumber KeyNumber = 0;
  ::tamblin::Fileblock Fileblock = nullptr;
  void* RecordBuffer = nullptr;  // the owner's; every record read lands here
  bool VariableLength = false;
  std::uint16_t LastVarLength = 0;
  std::uint16_t ScanCount = 0;
  std::uint16_t LockNesting = 0;
  bool SharedFileblock = false;
  BrowserRow** Rows = nullptr;  // RowCapacity pointers; row i is Rows[i - 1]
  std::uint16_t LinesPerRow = 0;
  std::uint16_t RowCapacity = 0;
  std::uint16_t PageRows = 0;
  std::uint16_t LinesInUse = 0;
  KeyString LowKey;
  KeyString HighKey;
  std::uint16_t CurrentRow = 1;
  bool UseBatchHooks = false;
  bool PageReloaded = false;
  bool StatusOk = false;
  BrowserView* Window = nullptr;
  bool OwnedByWindow = false;

 protected:
  // The acceptance test of an entry just reached: key range, then the owner's filter, then
  // the lock pause every 64 entries.
  BrowserStatus CheckAccepted(BrowserRow& work, bool& accept);
  BrowserStatus StepToAccepted(BrowserRow& row, bool forward);

  // Row-buffer primitives.
  void ClearRows(int from, bool clearText);
  void StoreRow(BrowserRow& to, BrowserRow& work);
  void AppendRow(BrowserRow& work);
  void PrependRow(BrowserRow& work);
  void MoveFilledToTop();  // rows FirstFilledRow..LastFilledRow to 1.., the rest emptied
  void StartWorkRow(BrowserRow& work, const KeyString& key, RecordRef ref);

 private:
  // The frame every page operation shares: the access bracket of a shared Fileblock.
  template <typename Worker>
  BrowserStatus InFrame(Worker&& worker);
  BrowserStatus RefreshWorker(bool& changed, std::uint16_t from, std::uint16_t to);
  BrowserStatus FirstPageWorker();
  BrowserStatus LastPageWorker();
  BrowserStatus ScrollForwardWorker(std::uint16_t count, std::uint16_t& scrolled,
                                    std::uint16_t mode);
  BrowserStatus ScrollBackwardWorker(std::uint16_t count, std::uint16_t& scrolled,
                                     std::uint16_t mode);
  BrowserStatus TakeEntries(BrowserRow& work, std::uint16_t count, bool forward,
                            BrowserStatus status, std::uint16_t& scrolled);
  void Step(bool forward, std::uint16_t count, std::uint16_t& scrolled, bool refreshNew,
            std::uint16_t mode, bool& changed);
  BrowserStatus ResyncWorker();
  BrowserStatus Bisect(std::uint16_t position, std::uint16_t range, KeyString& key,
                       RecordRef& ref);
  void ReleaseRows(int allocated);
  std::size_t RowBytes() const;

  // The read lock held is the one this browser's outermost bracket took (not the owner's),
  // so a long scan may pause it, at whatever depth of brackets.
  bool ownLock_ = false;
  std::uint16_t savedCurrentRow_ = 0;
  std::uint16_t savedPageRows_ = 0;
  std::uint16_t savedLastFilled_ = 0;
  bool done_ = false;
};

// Runs `call` until it succeeds, fails with other than a lock conflict (class 2), or has been
// tried `attempts` times, pausing RetryPauseMs after each lock conflict; the status is the
// class of the last attempt.
template <typename Call>
BrowserStatus RetriedCall(Call&& call, int attempts);

// The stretch of the thumb's scale for an index of `keys` keys shown on `range` steps; even,
// at least 2.
std::uint16_t ThumbExtension(std::uint16_t range, std::int32_t keys);

// Pause of the retry loops; the platform clock, so tests do not really wait.
void BrowserDelay(int ms);

}  // namespace tamblin

#include "browser/retried_call.h"
