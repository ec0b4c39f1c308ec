// The browser's window: an MDI child that paints the page of its BrowserData with a header
// and a footer line, keeps the scroll bars in step with the current entry, and turns keys,
// typed characters, mouse actions, scroll-bar requests and timer ticks into page operations.
//
// Owners derive their list windows from it and override BuildRowText, FilterRecord,
// ReportError and, if they like, the colours and PaintRow. Text is Windows-1252 throughout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "browser/browser_data.h"
#include "browser/browser_view.h"
#include "platform/gui/device_context.h"
#include "platform/gui/font.h"
#include "platform/gui/window.h"

namespace tamblin {

inline constexpr int BrowserTextColumns = 128;  // every line is laid out this wide
inline constexpr int PaintedLineLength = 255;   // characters written per line

class BrowserWindow : public gui::Window, public BrowserView {
 public:
  // The framework's window, then InitFields.
  explicit BrowserWindow(std::string_view title);
  // Disposes of the data object (or only runs its Done when the owner keeps its memory),
  // then the font.
  ~BrowserWindow() override;

  // ---- Virtual operations: what an owner may override ----
  void Paint(gui::DeviceContext& dc) override;
  BrowserStatus BuildRowText(BrowserRow& row) override;
  BrowserStatus FilterRecord(BrowserRow& row, bool& accept) override;
  void NoteFilterStep(bool rejected) override;
  void EndFilterProgress() override;
  void ReportError(BrowserStatus code) override;
  virtual void FilterProgress(int phase, bool rejected);
  BrowserStatus BeforeRefresh() override;
  BrowserStatus AfterRefresh() override;
  virtual bool HandleChar(std::uint8_t code);
  virtual void CreateFont();
  virtual void DeleteFont();
  virtual void MeasureFont();
  virtual void ClearMargins();
  virtual int ClampHScroll(int delta);
  virtual int TextWidth();
  virtual void LineDown();
  virtual void LineUp();
  virtual void PageDown();
  virtual void PageUp();
  virtual void GoFirst();
  virtual void GoLast();
  virtual void ThumbTo(int position);
  virtual void CharRight();
  virtual void CharLeft();
  virtual void PageRight();
  virtual void PageLeft();
  virtual void ScrollHome();
  virtual void ScrollEnd();
  virtual void HScrollTo(int position);
  virtual void GetTextRect(gui::Rect& rect);
  virtual void GetRowsRect(gui::Rect& rect);
  virtual int LineTop(int line);
  virtual int RowAtY(int y);
  virtual int RectHeight(const gui::Rect& rect);
  // dc null: the row gets a context of its own, clipped to the text rectangle.
  virtual void PaintRow(int row, gui::DeviceContext* dc, bool selected);
  virtual void PaintHeader(gui::DeviceContext& dc, std::string_view text);
  virtual void PaintRowText(std::string_view text, int line, gui::DeviceContext& dc,
                            bool selected);
  virtual void PaintFooter(gui::DeviceContext& dc, std::string_view text);
  virtual void PaintSeparator(int y, gui::Color color, gui::DeviceContext& dc);
  virtual int PaintTextLine(std::string_view text, int line, gui::DeviceContext& dc, int x);
  virtual void GetHeaderColors(gui::Color& text, gui::Color& background, bool isHeader);
  virtual void GetSelectedColors(gui::Color& text, gui::Color& background);
  virtual void GetNormalColors(gui::Color& text, gui::Color& background);
  virtual bool GetSeparatorColor(gui::Color& color);
  virtual bool IsReady();
  virtual void AfterInitView();
  virtual void SetShowFilterProgress(bool show);
  virtual void SetHeader(std::string_view text);
  virtual void SetFooter(std::string_view text);
  virtual void InitFields();
  virtual void ComputeLayout();
  virtual void Resized();

  // ---- Public operations ----
  void SetupWindow() override;
  // Connects a data object (destroying one connected before) with the header and footer
  // texts; false for null, which leaves the browser not ready.
  bool Connect(BrowserData* data, std::string_view header, std::string_view footer);
  void GoToKey(const KeyString& key, RecordRef ref);
  void Refresh();
  BrowserStatus ReadRowRecord(BrowserRow& row);
  BrowserStatus BuildRow(BrowserRow& row);
  // Re-reads the current record into the record buffer; `unchanged` tells whether its text
  // still equals the text shown.
  BrowserStatus ReadCurrentRecord(bool& unchanged);
  ::tamblin::KeyNumber KeyNumber() const;
  void GetCurrentKey(KeyString& key);
  RecordRef CurrentRef();
  bool SuspendRefresh(bool suspend);

  void InvalidateRows();
  void UpdateVThumb();
  void UpdateHThumb();
  void InitView();

  // ---- Fields ----
  bool ShowFilterProgress = false;
  bool FilterProgressActive = false;
  BrowserData* Data = nullptr;
  gui::Font Font;  // the null font: none created
  int LineSpacing = 0;
  int TextHeight = 1;
  int CharWidth = 1;
  int HScrollPos = 0;
  int TextAreaWidth = 0;
  std::uint16_t VisibleRows = 0;
  int FirstRowLine = 1;
  int HScrollMax = 0;
  int Margins[4] = {0, 0, 0, 0};  // left, top, right, bottom
  bool EraseOnInvalidate = false;
  int VScrollRange = 63;
  int PendingVThumb = -1;
  int PendingHThumb = -1;
  std::string Header;  // Windows-1252, at most 128 characters; empty: no header line
  std::string Footer;
  bool Armed = false;
  bool CtrlDown = false;
  bool RefreshSuspended = false;
  bool ViewReady = false;

 protected:
  // The messages the browser handles itself; an owner that handles one calls these.
  void OnSize(int width, int height, bool minimized) override;
  void OnLeftButtonDown(int x, int y, unsigned keys) override;
  void OnKillFocus() override;
  void OnNonClientMouseMove(int x, int y) override;
  void OnMouseMove(int x, int y, unsigned keys) override;
  void OnTimer(int id) override;
  void OnVScroll(int request, int pos) override;
  void OnHScroll(int request, int pos) override;
  void OnChar(std::uint8_t code, bool encodable) override;
  void OnKeyDown(int virtualKey) override;
  void OnKeyUp(int virtualKey) override;

  void DataDisposed(BrowserData& data) override;
  bool ShowsFilterProgress() const override { return ShowFilterProgress; }

  int LineHeight() const;
  // Makes the row under the point current, as an armed click does, armed or not (for an
  // owner's double click, whose first click may only have activated the window).
  void SelectRowAt(int x, int y);

 private:
  void DisposeData();
  void Resize();
  void SelectAt(int x, int y, bool dragging);
  void ScrollRowPixels(int dy, const gui::Rect& rows);
  void Arm();
  // Moves the horizontal offset by delta (clamped); repaints and moves the thumb if it moved.
  void ScrollHorizontally(int delta);
  // A move of the current row by one, scrolling the page by a row at its end.
  void LineMove(bool down);
  // A page move (forward or back) and a jump to the first or the last page, with the repaint
  // and thumb update when the view changed.
  void PageMove(bool forward);
  void EndMove(bool last);
};

}  // namespace tamblin
