// The browser window's life: construction, connecting a data object, setting up the view,
// layout and resizing, the hooks the data object calls, and the public operations.
#include "browser/browser_window.h"

#include <algorithm>

#include "platform/gui/input_codes.h"

namespace tamblin {

// A virtual call made during construction runs this class's InitFields, not an override in a
// derived window.
BrowserWindow::BrowserWindow(std::string_view title) : gui::Window(title) { InitFields(); }

BrowserWindow::~BrowserWindow() {
  DisposeData();
  DeleteFont();
}

void BrowserWindow::InitFields() {
  SetStyle(Style() | gui::WsVScroll | gui::WsHScroll);
  // A size change moves rows, the footer and the horizontal offset: all is painted again.
  SetClassStyle(ClassStyle() | gui::CsHRedraw | gui::CsVRedraw);
  EraseOnInvalidate = false;
  ViewReady = false;
  Header.clear();
  Footer.clear();
  Armed = false;
  CtrlDown = false;
  HScrollPos = 0;
  VScrollRange = 63;
  // -1 means no thumb drag is pending; OnVScroll jumps at the end of scrolling only for another
  // value.
  PendingVThumb = -1;
  RefreshSuspended = false;
  Data = nullptr;
  ShowFilterProgress = false;
  FilterProgressActive = false;
}

// Owned data objects go with their memory; others only run their Done, so the owner keeps
// what it allocated.
void BrowserWindow::DisposeData() {
  // Working from a local copy keeps the teardown independent of Data, which DataDisposed may set
  // to null meanwhile.
  BrowserData* data = Data;
  if (data == nullptr) return;
  if (data->OwnedByWindow)
    delete data;
  else
    data->Done();
  Data = nullptr;
}

void BrowserWindow::DataDisposed(BrowserData& data) {
  // The comparison keeps a departing object from cutting the link to a different one connected
  // since.
  if (Data == &data) Data = nullptr;
}

bool BrowserWindow::Connect(BrowserData* data, std::string_view header,
                            std::string_view footer) {
  header = header.substr(0, std::min<std::size_t>(header.size(), BrowserTextColumns));
  footer = footer.substr(0, std::min<std::size_t>(footer.size(), BrowserTextColumns));
  // Cleared first so that InitView below runs in full again for the new object; with null the
  // browser stays not ready.
  ViewReady = false;
  if (data == nullptr) return false;
  // Connecting the same object again must not dispose of it, as it is used right after.
  if (Data != data) DisposeData();
  Data = data;
  data->Window = this;
  SetHeader(header);
  SetFooter(footer);
  InitView();
  return true;
}

void BrowserWindow::SetupWindow() {
  gui::Window::SetupWindow();
  // Connect may come before the window is live, in which case its InitView returned early; the
  // setup is completed here.
  if (Data != nullptr) InitView();
}

void BrowserWindow::InitView() {
  if (ViewReady || !IsLiveWindow() || Data == nullptr) return;
  CreateFont();
  ClearMargins();
  ComputeLayout();
  // The page size comes from VisibleRows, so the layout has to be computed before this.
  Data->SetPageRows(VisibleRows);
  PendingHThumb = -1;
  if (Style() & gui::WsHScroll) SetScrollRange(gui::SbHorz, 0, HScrollMax, true);
  if (Style() & gui::WsVScroll) SetScrollRange(gui::SbVert, 0, VScrollRange, true);
  // Set before the hook, so an AfterInitView override can already use operations that check
  // IsReady.
  ViewReady = true;
  AfterInitView();
}

void BrowserWindow::AfterInitView() {}

bool BrowserWindow::IsReady() {
  // During a filter progress report the browser counts as not ready, so keys, scrolling or timer
  // ticks handled meanwhile start no second page operation.
  return Data != nullptr && ViewReady && IsLiveWindow() && !FilterProgressActive;
}

void BrowserWindow::SetHeader(std::string_view text) {
  Header.assign(text.substr(0, std::min<std::size_t>(text.size(), BrowserTextColumns)));
}

void BrowserWindow::SetFooter(std::string_view text) {
  Footer.assign(text.substr(0, std::min<std::size_t>(text.size(), BrowserTextColumns)));
}

// ---- Font and layout ----

void BrowserWindow::CreateFont() {
  Font = gui::SystemFixedFont();
  // A null font is kept as it is; MeasureFont then measures with the device context's own font.
  if (Font.IsNull()) return;
  gui::LogicalFont description = Font.Description();
  description.pitchAndFamily = gui::FixedPitch | gui::FamilyModern;
  description.weight = gui::WeightNormal;
  Font = gui::CreateFontFromDescription(description);
}

void BrowserWindow::DeleteFont() { Font = gui::Font(); }

void BrowserWindow::MeasureFont() {
  gui::DeviceContext dc(*this);
  if (!Font.IsNull()) dc.SelectFont(Font);
  LineSpacing = 0;
  // These values stand if the metrics cannot be read.
  TextHeight = 1;
  CharWidth = 1;
  gui::TextMetrics metrics;
  if (dc.GetTextMetrics(metrics)) {
    TextHeight = metrics.height + metrics.externalLeading;
    CharWidth = metrics.maxCharWidth;
  }
}

void BrowserWindow::ClearMargins() { std::fill(std::begin(Margins), std::end(Margins), 0); }

int BrowserWindow::LineHeight() const {
  int height = TextHeight + LineSpacing;
  // ComputeLayout divides by this result, so it must not be zero.
  return height == 0 ? 1 : height;
}

void BrowserWindow::ComputeLayout() {
  MeasureFont();
  gui::Rect r;
  GetTextRect(r);
  // 16-bit arithmetic as the layout always had it: a window too low for its header and
  // footer wraps below zero and is caught just after.
  auto rows = static_cast<std::uint16_t>(static_cast<unsigned>(RectHeight(r)) /
                                         static_cast<unsigned>(LineHeight()));
  FirstRowLine = 1;
  if (!Header.empty()) {
    rows = static_cast<std::uint16_t>(rows - 1);
    FirstRowLine = 2;
  }
  if (!Footer.empty()) rows = static_cast<std::uint16_t>(rows - 1);
  if (rows == 0 || rows > 65520) rows = 1;
  if (Data != nullptr && rows > Data->RowCapacity) rows = Data->RowCapacity;
  VisibleRows = rows;
  TextAreaWidth = r.right - r.left;
  // The maximum is the part of the text that does not fit: text 1024 wide in an area of 600 can
  // scroll by 424.
  HScrollMax = TextAreaWidth <= TextWidth() ? TextWidth() - TextAreaWidth : 0;
  HScrollPos = ClampHScroll(0);
  if (Style() & gui::WsHScroll) {
    // The range is set without a redraw because setting the position next redraws the bar once for
    // both.
    SetScrollRange(gui::SbHorz, 0, HScrollMax, false);
    SetScrollPos(gui::SbHorz, HScrollPos, true);
  }
}

void BrowserWindow::Resized() {
  if (IsReady()) Resize();
}

void BrowserWindow::Resize() {
  // ComputeLayout overwrites VisibleRows, so the old count is saved to tell whether the page
  // shrinks, grows or keeps its size.
  std::uint16_t old = VisibleRows;
  ComputeLayout();
  if (VisibleRows < old) Data->ShrinkPageTo(VisibleRows);
  if (VisibleRows > old) Data->GrowPageTo(VisibleRows);
  InvalidateRows();
}

// ---- Hooks the data object calls ----

BrowserStatus BrowserWindow::BuildRowText(BrowserRow& row) {
  (void)row;
  return BrowseOk;
}

BrowserStatus BrowserWindow::FilterRecord(BrowserRow& row, bool& accept) {
  (void)row;
  accept = true;
  return BrowseOk;
}

void BrowserWindow::NoteFilterStep(bool rejected) {
  // The first step of a report has phase -1, later ones 0, and EndFilterProgress sends 1: three
  // steps and the end give -1, 0, 0, 1.
  if (!FilterProgressActive) {
    FilterProgressActive = true;
    FilterProgress(-1, rejected);
  } else {
    FilterProgress(0, rejected);
  }
}

void BrowserWindow::EndFilterProgress() {
  if (!FilterProgressActive) return;
  // Cleared before the hook is called, so this flag no longer holds IsReady false when the final
  // phase arrives.
  FilterProgressActive = false;
  FilterProgress(1, false);
}

void BrowserWindow::ReportError(BrowserStatus code) { (void)code; }

void BrowserWindow::FilterProgress(int phase, bool rejected) {
  (void)phase;
  (void)rejected;
}

BrowserStatus BrowserWindow::BeforeRefresh() { return BrowseOk; }
BrowserStatus BrowserWindow::AfterRefresh() { return BrowseOk; }

void BrowserWindow::SetShowFilterProgress(bool show) {
  ShowFilterProgress = show;
  // Switching reports off midway ends the current one; otherwise its active flag would keep the
  // browser not ready.
  if (FilterProgressActive && !show) EndFilterProgress();
}

// ---- Public operations ----

BrowserStatus BrowserWindow::ReadRowRecord(BrowserRow& row) {
  // Only a data object is required here, not IsReady, so a filter hook can read a record while
  // progress is being reported.
  if (Data == nullptr) return BrowseNotReady;
  return Data->ReadRecord(row, false, false);
}

BrowserStatus BrowserWindow::BuildRow(BrowserRow& row) {
  if (Data == nullptr) return BrowseNotReady;
  return Data->BuildRow(row);
}

BrowserStatus BrowserWindow::ReadCurrentRecord(bool& unchanged) {
  // Set up front, so a call that returns early never claims the text is unchanged.
  unchanged = false;
  if (!IsReady()) return BrowseNotReady;
  // An empty current row names no record: reading slot 0 would deliver the file's header.
  if (Data->CurrentRef() == 0) return BrowseNothing;
  return Data->VerifyRow(Data->Row(Data->CurrentRow), true, true, unchanged);
}

::tamblin::KeyNumber BrowserWindow::KeyNumber() const {
  return Data == nullptr ? 0 : Data->KeyNumber;
}

void BrowserWindow::GetCurrentKey(KeyString& key) {
  // The caller's key is overwritten even when the browser is not ready; it then becomes empty.
  key = IsReady() ? Data->CurrentKey() : KeyString();
}

RecordRef BrowserWindow::CurrentRef() { return IsReady() ? Data->CurrentRef() : 0; }

bool BrowserWindow::SuspendRefresh(bool suspend) {
  // Returning the earlier setting lets nested callers restore it. The flag holds back the refresh
  // in OnTimer, while a direct call of Refresh still runs.
  bool before = RefreshSuspended;
  RefreshSuspended = suspend;
  return before;
}

}  // namespace tamblin
