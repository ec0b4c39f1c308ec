// What a browser data object asks of the view that shows it. The data object calls nothing
// else of its window, so it links and runs without any windowing code; BrowserWindow is one
// such view, a test's plain view is another.
#pragma once

#include "browser/browser_row.h"

namespace tamblin {

class BrowserData;

class BrowserView {
 public:
  virtual ~BrowserView() = default;

  // Fills the row's lines; RecordBuffer holds its record when ReadStatus is 0.
  virtual BrowserStatus BuildRowText(BrowserRow& row) = 0;
  // Decides whether an entry is shown; may read the record and build the text itself.
  virtual BrowserStatus FilterRecord(BrowserRow& row, bool& accept) {
    (void)row;
    accept = true;
    return BrowseOk;
  }
  // A nonzero status aborts the row refresh and is its result.
  virtual BrowserStatus BeforeRefresh() { return BrowseOk; }
  virtual BrowserStatus AfterRefresh() { return BrowseOk; }
  // Told of every nonzero status of a page operation.
  virtual void ReportError(BrowserStatus code) = 0;

  // Filter progress: whether steps are reported, one step, and the end of a report.
  virtual bool ShowsFilterProgress() const { return false; }
  virtual void NoteFilterStep(bool rejected) { (void)rejected; }
  virtual void EndFilterProgress() {}

  // The data object is going away: the view must forget it.
  virtual void DataDisposed(BrowserData& data) = 0;
};

}  // namespace tamblin
