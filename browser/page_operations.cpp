// The page operations: refreshing rows, the first and the last page, scrolling forward and
// backward, re-synchronising around the current entry, growing and shrinking the page,
// going to a key, and the status-keeping layer the window calls.
#include <algorithm>

#include "browser/browser_data.h"

namespace tamblin {

namespace {
constexpr std::int16_t Forward = 1;
constexpr std::int16_t Exact = 0;
constexpr std::int16_t Backward = -1;
}  // namespace

template <typename Worker>
BrowserStatus BrowserData::InFrame(Worker&& worker) {
  if (!SharedFileblock) return worker();
  BrowserStatus status = BeginAccess();
  if (status != BrowseOk) return status;
  status = worker();
  if (status != BrowseOk) {
    EndAccessAfterFailure();
    return status;
  }
  return EndAccess();
}

// ---- Row refresh ----

BrowserStatus BrowserData::RefreshRows(bool& changed, std::uint16_t from, std::uint16_t to) {
  changed = false;
  BrowserStatus status = BeforeRefresh();
  if (status != BrowseOk) return status;
  if (UseBatchHooks) (void)BeforeBatch();
  status = InFrame([&] { return RefreshWorker(changed, from, to); });
  if (UseBatchHooks) (void)AfterBatch();
  if (status != BrowseOk) {
    (void)AfterRefresh();
    return status;
  }
  return AfterRefresh();
}

BrowserStatus BrowserData::RefreshWorker(bool& changed, std::uint16_t from, std::uint16_t to) {
  changed = false;
  // Rows are 1..RowCapacity; a range reaching beyond either end refreshes the rows in it.
  for (int i = std::max<int>(from, 1); i <= to && i <= RowCapacity; ++i) {
    BrowserRow& row = Row(i);
    if (row.Ref > 0) {
      if (!row.TextFresh) {
        // Rows the owner marked RowFromKeyOnly (or less) are built from the key alone.
        if (row.ReadStatus > RowFromKeyOnly) {
          // One attempt: a record locked right now shows as unreadable, it is not waited for.
          BrowserStatus status = ReadRecord(row, false, false);
          if (status > BrowseLocked) return status;
          if (status != BrowseOk) row.ReadStatus = RowUnreadable;
        }
        BrowserStatus status = BuildRow(row);
        if (status != BrowseOk) return status;
      }
      row.TextFresh = false;
      if (row.Changed) changed = true;
    } else {
      bool hasText = false;
      for (int l = 1; l <= LinesInUse; ++l) hasText = hasText || !row.Line(l).Empty();
      if (hasText) {
        ClearRowText(row, LinesPerRow);
        ClearRowEntry(row);
        changed = true;
      }
    }
  }
  for (int i = 1; i <= RowCapacity; ++i) Row(i).Changed = false;
  return BrowseOk;
}

// ---- First and last page ----

BrowserStatus BrowserData::FirstPage(bool& changed) {
  changed = true;
  BrowserStatus status = InFrame([&] { return FirstPageWorker(); });
  if (status == BrowseOk) status = RefreshRows(changed, 1, PageRows);
  return status;
}

BrowserStatus BrowserData::FirstPageWorker() {
  ClearRows(1, false);
  CurrentRow = 1;
  WorkRow work;
  StartWorkRow(*work, LowKey, 0);
  BrowserStatus status = SearchAccepted(*work, Forward);
  if (status != BrowseOk) return status;
  int i = 1;
  while (i <= PageRows && KeyInRange(work->Key) && status == BrowseOk) {
    StoreRow(Row(i), *work);
    ClearRowText(*work, LinesPerRow);
    ++i;
    if (i <= PageRows) {
      status = NextAccepted(*work);
      if (status > BrowseNothing) return status;
    }
  }
  if (i <= PageRows) ClearRows(i, true);
  return BrowseOk;
}

BrowserStatus BrowserData::LastPage(bool& changed) {
  BrowserStatus status = InFrame([&] { return LastPageWorker(); });
  if (status == BrowseOk) status = RefreshRows(changed, 1, PageRows);
  return status;
}

BrowserStatus BrowserData::LastPageWorker() {
  int last = LastFilledRow();
  if (last == 0) last = 1;
  ClearRows(1, false);
  WorkRow work;
  StartWorkRow(*work, TopOfRange(), LargestRef);
  BrowserStatus status = SearchAccepted(*work, Backward);
  if (status != BrowseOk) return status;
  // The last entry goes where the last filled row was and the page grows upwards from it:
  // bottom-aligned when enough entries exist, moved to the top below when they do not.
  StoreRow(Row(last), *work);
  for (int n = 1; n < PageRows; ++n) {
    ClearRowText(*work, LinesPerRow);
    status = PrevAccepted(*work);
    if (status > BrowseNothing) return status;
    if (status != BrowseOk || !KeyInRange(work->Key)) break;
    PrependRow(*work);
  }
  MoveFilledToTop();
  CurrentRow = LastFilledRow();
  return BrowseOk;
}

// ---- Scrolling ----

BrowserStatus BrowserData::ScrollForward(std::uint16_t count, std::uint16_t& scrolled,
                                         bool refreshNew, std::uint16_t mode, bool& changed) {
  changed = true;
  scrolled = 0;
  BrowserStatus status = InFrame([&] { return ScrollForwardWorker(count, scrolled, mode); });
  if (status == BrowseOk && refreshNew)
    status = RefreshRows(changed, static_cast<std::uint16_t>(LastFilledRow() - scrolled + 1),
                         PageRows);
  return status;
}

BrowserStatus BrowserData::ScrollForwardWorker(std::uint16_t count, std::uint16_t& scrolled,
                                               std::uint16_t mode) {
  scrolled = 0;
  int last = LastFilledRow();
  if (last == 0) return BrowseNothing;
  WorkRow work;
  CopyRow(*work, Row(last), LinesPerRow);
  ClearRowText(*work, LinesPerRow);
  work->ReadStatus = 0;
  // Re-position on the last shown entry. When it has vanished the exact search fails but
  // leaves the index on the greatest smaller entry, so the step below still delivers the
  // first entry after it.
  BrowserStatus status = SearchAccepted(*work, Exact);
  if (status > BrowseNothing) return status;
  status = NextAccepted(*work);
  if (status > BrowseNothing) return status;
  status = TakeEntries(*work, count, true, status, scrolled);
  if (status > BrowseNothing) return status;
  if (mode >= ScrollToEdgeAtEnd && scrolled == 0) CurrentRow = LastFilledRow();
  if (mode >= ScrollToFirstNewRow && scrolled > 0)
    CurrentRow = static_cast<std::uint16_t>(LastFilledRow() + 1 - scrolled);
  return BrowseOk;
}

// Adds work's entry and the ones after it (forward) or before it to the page, up to count of
// them while they lie in the key range; `status` is the answer of the step that found work's
// entry. Answers an error above BrowseNothing, else BrowseOk.
BrowserStatus BrowserData::TakeEntries(BrowserRow& work, std::uint16_t count, bool forward,
                                       BrowserStatus status, std::uint16_t& scrolled) {
  int k = 1;
  while (k <= count && KeyInRange(work.Key) && status == BrowseOk) {
    if (forward) AppendRow(work);
    else PrependRow(work);
    ClearRowText(work, LinesPerRow);
    ++k;
    if (k <= count) {
      status = forward ? NextAccepted(work) : PrevAccepted(work);
      if (status > BrowseNothing) return status;
    }
  }
  scrolled = static_cast<std::uint16_t>(k - 1);
  return BrowseOk;
}

BrowserStatus BrowserData::ScrollBackward(std::uint16_t count, std::uint16_t& scrolled,
                                          bool refreshNew, std::uint16_t mode, bool& changed) {
  changed = true;
  scrolled = 0;
  BrowserStatus status = InFrame([&] { return ScrollBackwardWorker(count, scrolled, mode); });
  if (status == BrowseOk && refreshNew) status = RefreshRows(changed, 1, scrolled);
  return status;
}

BrowserStatus BrowserData::ScrollBackwardWorker(std::uint16_t count, std::uint16_t& scrolled,
                                                std::uint16_t mode) {
  scrolled = 0;
  int first = FirstFilledRow();
  if (first > PageRows) return BrowseNothing;
  WorkRow work;
  CopyRow(*work, Row(first), LinesPerRow);
  ClearRowText(*work, LinesPerRow);
  work->ReadStatus = 0;
  BrowserStatus status = SearchAccepted(*work, Backward);
  // Only when the first shown entry itself was found does the step go one further back;
  // otherwise the search already delivered the entry before it.
  if (status == BrowseOk && work->Ref == Row(first).Ref && work->Key == Row(first).Key)
    status = PrevAccepted(*work);
  if (status > BrowseNothing) return status;
  status = TakeEntries(*work, count, false, status, scrolled);
  if (status > BrowseNothing) return status;
  if (mode >= ScrollToEdgeAtEnd && scrolled == 0) CurrentRow = 1;
  if (mode >= ScrollToFirstNewRow && scrolled > 0) CurrentRow = scrolled;
  return BrowseOk;
}

// ---- Re-synchronising around the current entry ----

BrowserStatus BrowserData::Resync(bool& changed) {
  changed = true;
  // One bracket for the whole page: its search, its scrolls and its rows see one state of a
  // shared index, and a lock that another program holds is met once, at the read lock,
  // instead of at every step, each retried on its own.
  return InFrame([&] {
    BrowserStatus status = ResyncWorker();
    if (status == BrowseOk) status = RefreshRows(changed, 1, PageRows);
    return status;
  });
}

BrowserStatus BrowserData::ResyncWorker() {
  int c0 = CurrentRow;
  if (c0 < 1 || c0 > PageRows) c0 = 1;
  WorkRow work;
  CopyRow(*work, Row(c0), LinesPerRow);
  ClearRows(1, false);
  work->ReadStatus = 0;
  BrowserStatus status = SearchAccepted(*work, Exact);
  if (status > BrowseNothing) return status;
  if (status == BrowseNothing) {
    // The entry has vanished or is now rejected: the next one in range takes its row, else
    // the previous one.
    status = NextAccepted(*work);
    if (status > BrowseNothing) return status;
    if (status != BrowseOk || !KeyInRange(work->Key)) {
      status = PrevAccepted(*work);
      if (status > BrowseNothing) return status;
      if (status != BrowseOk || !KeyInRange(work->Key)) {
        ClearRows(1, true);
        CurrentRow = 1;
        return BrowseNothing;
      }
    }
  }
  CopyRow(Row(c0), *work, LinesPerRow);
  CurrentRow = static_cast<std::uint16_t>(c0);

  bool ignored = false;
  std::uint16_t below = 0;
  status = ScrollForward(static_cast<std::uint16_t>(PageRows - c0), below, false, 0, ignored);
  if (status > BrowseNothing) return status;
  bool shortBelow = below != PageRows - c0;
  if (c0 != 1 || shortBelow) {
    std::uint16_t above = 0;
    status = ScrollBackward(static_cast<std::uint16_t>(PageRows - (below + 1)), above, false, 0,
                            ignored);
    if (status > BrowseNothing) return status;
    CurrentRow = static_cast<std::uint16_t>(above + 1);
  }
  if (!shortBelow && CurrentRow != c0) {
    // Fewer entries before it than rows above it: fill the page from below.
    std::uint16_t more = 0;
    status = ScrollForward(static_cast<std::uint16_t>(FirstFilledRow() - 1), more, false, 0,
                           ignored);
    if (status > BrowseNothing) return status;
  }
  if (FirstFilledRow() != 1)
    MoveFilledToTop();
  else if (LastFilledRow() < PageRows)
    ClearRows(LastFilledRow() + 1, false);
  return BrowseOk;
}

// ---- Page size ----

BrowserStatus BrowserData::GrowPage(std::uint16_t n) {
  if (n > RowCapacity || n == 0) return BrowseOk;
  PageRows = n;
  auto wanted = static_cast<std::uint16_t>(PageRows - LastFilledRow());
  bool changed = false;
  std::uint16_t below = 0;
  BrowserStatus status = ScrollForward(wanted, below, true, 0, changed);
  if (status != BrowseOk) return status;
  if (below < wanted) {
    // The range ended below: the rest of the new rows come from above.
    std::uint16_t above = 0;
    status = ScrollBackward(static_cast<std::uint16_t>(wanted - below), above, true, 0, changed);
    if (status != BrowseOk) return status;
    CurrentRow = static_cast<std::uint16_t>(CurrentRow + above);
  }
  return BrowseOk;
}

BrowserStatus BrowserData::ShrinkPage(std::uint16_t n) {
  // A page larger than the rows there are would reach past the row array.
  if (n == 0 || n > RowCapacity) return BrowseOk;
  int drop = CurrentRow > n ? CurrentRow - n : 0;
  PageRows = n;
  if (drop > 0) {
    // Rotate row pointers, not rows: rows drop+1..drop+n come to the top.
    CurrentRow = static_cast<std::uint16_t>(CurrentRow - drop);
    for (int i = 1; i <= n; ++i) std::swap(Rows[i - 1], Rows[i + drop - 1]);
  }
  ClearRows(n + 1, true);
  return BrowseOk;
}

BrowserStatus BrowserData::GoTo(::tamblin::KeyNumber keyNumber, KeyString key, RecordRef ref,
                                std::uint16_t row, std::uint16_t pageRows, bool& changed) {
  changed = false;
  if (pageRows > RowCapacity) return BrowseOk;
  SetPageRows(pageRows);
  if (row < 1) row = 1;
  if (row > PageRows) row = PageRows;
  CurrentRow = row;
  KeyNumber = keyNumber;
  ClampStartKey(key, ref);
  Row(CurrentRow).Key = key;
  Row(CurrentRow).Ref = ref;
  return Resync(changed);
}

// ---- Status keeping ----

void BrowserData::SetStatus(BrowserStatus code) {
  PageReloaded = false;
  StatusOk = code == BrowseOk;
  if (code != BrowseOk) ReportError(code);
}

void BrowserData::ShowFirstPage(bool& changed) { SetStatus(FirstPage(changed)); }

void BrowserData::ShowLastPage(bool& changed) { SetStatus(LastPage(changed)); }

void BrowserData::ShowKey(::tamblin::KeyNumber keyNumber, const KeyString& key, RecordRef ref,
                          std::uint16_t row, std::uint16_t pageRows) {
  bool changed = false;
  SetStatus(GoTo(keyNumber, key, ref, row, pageRows, changed));
}

void BrowserData::Reload(bool& changed) {
  changed = true;
  if (!StatusOk && (CurrentRow == 0 || CurrentRow > LastFilledRow()))
    ShowFirstPage(changed);
  else
    SetStatus(Resync(changed));
}

void BrowserData::Step(bool forward, std::uint16_t count, std::uint16_t& scrolled,
                       bool refreshNew, std::uint16_t mode, bool& changed) {
  scrolled = 0;
  bool reloaded = !StatusOk;
  if (reloaded) Reload(changed);
  if (StatusOk)
    SetStatus(forward ? ScrollForward(count, scrolled, refreshNew, mode, changed)
                      : ScrollBackward(count, scrolled, refreshNew, mode, changed));
  PageReloaded = reloaded;
}

void BrowserData::StepForward(std::uint16_t count, std::uint16_t& scrolled, bool refreshNew,
                              std::uint16_t mode, bool& changed) {
  Step(true, count, scrolled, refreshNew, mode, changed);
}

void BrowserData::StepBackward(std::uint16_t count, std::uint16_t& scrolled, bool refreshNew,
                               std::uint16_t mode, bool& changed) {
  Step(false, count, scrolled, refreshNew, mode, changed);
}

void BrowserData::GrowPageTo(std::uint16_t n) {
  if (!StatusOk) {
    if (n <= RowCapacity && n != 0) {
      PageRows = n;
      bool changed = false;
      Reload(changed);
    }
    return;
  }
  SetStatus(GrowPage(n));
}

void BrowserData::ShrinkPageTo(std::uint16_t n) {
  if (!StatusOk) {
    if (n != 0 && n <= RowCapacity) {
      PageRows = n;
      bool changed = false;
      Reload(changed);
    }
    return;
  }
  SetStatus(ShrinkPage(n));
}

}  // namespace tamblin
