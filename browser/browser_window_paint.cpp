// Painting the header, the rows and the footer, the colours, the vertical thumb that follows
// the current entry, and horizontal scrolling.
#include <algorithm>
#include <optional>

#include "browser/browser_window.h"
#include "platform/gui/input_codes.h"
#include "platform/gui/system_colors.h"

namespace tamblin {

// ---- Geometry ----

int BrowserWindow::TextWidth() { return CharWidth * BrowserTextColumns; }

void BrowserWindow::GetTextRect(gui::Rect& rect) {
  rect = GetClientRect();
  rect.left += Margins[0];
  rect.top += Margins[1];
  rect.right -= Margins[2];
  rect.bottom -= Margins[3];
  rect.right = std::max(rect.right, rect.left);
  rect.bottom = std::max(rect.bottom, rect.top);
}

void BrowserWindow::GetRowsRect(gui::Rect& rect) {
  rect.left = Margins[0];
  rect.right = rect.left + TextAreaWidth;
  rect.top = LineTop(1);
  int rows = Data != nullptr ? Data->LastFilledRow() : VisibleRows;
  rect.bottom = rect.top + LineHeight() * rows;
}

int BrowserWindow::LineTop(int line) { return Margins[1] + LineHeight() * (line + FirstRowLine - 2); }

int BrowserWindow::RowAtY(int y) { return (y - Margins[1]) / LineHeight() + 2 - FirstRowLine; }

int BrowserWindow::RectHeight(const gui::Rect& rect) { return rect.bottom - rect.top; }

// ---- Painting ----

// The whole client area joins the update region, also when a repaint of a part of it is
// pending already: one paint step still paints everything once.
void BrowserWindow::InvalidateRows() { InvalidateRect(nullptr, EraseOnInvalidate); }

// The paint step's context is clipped to the region it was asked for; the rows are painted
// through a context of the whole window instead, so that every line shows the page as it is.
void BrowserWindow::Paint(gui::DeviceContext& step) {
  (void)step;
  if (Data == nullptr) return;
  gui::DeviceContext dc(*this);
  gui::Rect text;
  GetTextRect(text);
  dc.IntersectClipRect(text);
  for (int r = 1; r <= VisibleRows; ++r) PaintRow(r, &dc, r == Data->CurrentRow);
}

void BrowserWindow::PaintRow(int row, gui::DeviceContext* dc, bool selected) {
  if (Data == nullptr || row < 1 || row > Data->RowCapacity) return;
  std::optional<gui::DeviceContext> own;
  if (dc == nullptr) {
    own.emplace(*this);
    gui::Rect text;
    GetTextRect(text);
    own->IntersectClipRect(text);
    dc = &*own;
  }
  if (!Font.IsNull()) dc->SelectFont(Font);
  gui::Color savedBk = dc->GetBkColor();
  gui::Color savedText = dc->GetTextColor();
  gui::Color text = 0;
  gui::Color background = 0;
  // Header and footer are repainted whenever row 1 is.
  if (row == 1 && (!Header.empty() || !Footer.empty())) {
    if (!Header.empty()) {
      GetHeaderColors(text, background, true);
      dc->SetTextColor(text);
      dc->SetBkColor(background);
      PaintHeader(*dc, Header);
    }
    if (!Footer.empty()) {
      GetHeaderColors(text, background, false);
      dc->SetTextColor(text);
      dc->SetBkColor(background);
      PaintFooter(*dc, Footer);
    }
    dc->SetTextColor(savedText);
    dc->SetBkColor(savedBk);
  }
  if (selected)
    GetSelectedColors(text, background);
  else
    GetNormalColors(text, background);
  dc->SetTextColor(text);
  dc->SetBkColor(background);
  PaintRowText(Data->Row(row).Line(1).View(), row, *dc, selected);
  dc->SetTextColor(savedText);
  dc->SetBkColor(savedBk);
}

void BrowserWindow::PaintHeader(gui::DeviceContext& dc, std::string_view text) {
  int y = PaintTextLine(text, 0, dc, -HScrollPos);
  gui::Color color = 0;
  if (GetSeparatorColor(color)) PaintSeparator(y + TextHeight - 1, color, dc);
}

void BrowserWindow::PaintFooter(gui::DeviceContext& dc, std::string_view text) {
  int y = PaintTextLine(text, VisibleRows + 1, dc, 0);
  gui::Color color = 0;
  if (GetSeparatorColor(color)) PaintSeparator(y - 1, color, dc);
}

void BrowserWindow::PaintRowText(std::string_view text, int line, gui::DeviceContext& dc,
                                 bool selected) {
  (void)selected;
  PaintTextLine(text, line, dc, -HScrollPos);
}

int BrowserWindow::PaintTextLine(std::string_view text, int line, gui::DeviceContext& dc,
                                 int x) {
  // One call writes the whole line, blanks included, so its background is painted across
  // the visible width as well.
  std::string padded(text.substr(0, std::min<std::size_t>(text.size(), PaintedLineLength)));
  padded.resize(PaintedLineLength, ' ');
  int y = LineTop(line);
  dc.TextOut(x + Margins[0], y, padded);
  return y;
}

void BrowserWindow::PaintSeparator(int y, gui::Color color, gui::DeviceContext& dc) {
  gui::Rect text;
  GetTextRect(text);
  gui::Pen before = dc.SelectPen(gui::CreatePen(gui::PsSolid, 1, color));
  dc.MoveTo(text.left, y);
  dc.LineTo(text.right, y);
  dc.SelectPen(before);
}

// ---- Colours ----

void BrowserWindow::GetHeaderColors(gui::Color& text, gui::Color& background, bool isHeader) {
  (void)isHeader;
  background = gui::GetSysColor(gui::ColorHighlight);
  text = gui::GetSysColor(gui::ColorHighlightText);
}

void BrowserWindow::GetSelectedColors(gui::Color& text, gui::Color& background) {
  background = gui::GetSysColor(gui::ColorWindow) ^ 0xFFFFFF;
  text = gui::GetSysColor(gui::ColorWindowText) ^ 0xFFFFFF;
}

void BrowserWindow::GetNormalColors(gui::Color& text, gui::Color& background) {
  background = gui::GetSysColor(gui::ColorWindow);
  text = gui::GetSysColor(gui::ColorWindowText);
}

bool BrowserWindow::GetSeparatorColor(gui::Color& color) {
  color = 0;
  return false;
}

// ---- Vertical thumb ----

void BrowserWindow::UpdateVThumb() {
  KeyString key;
  GetCurrentKey(key);
  RecordRef ref = CurrentRef();
  std::uint16_t position = 0;
  Data->ThumbPosition(position, static_cast<std::uint16_t>(VScrollRange), key, ref);
  if (!Data->StatusOk) position = 0;
  if (Style() & gui::WsVScroll) SetScrollPos(gui::SbVert, position, true);
}

void BrowserWindow::ThumbTo(int position) {
  KeyString key;
  RecordRef ref = 0;
  Data->KeyForThumb(static_cast<std::uint16_t>(std::max(position, 0)),
                    static_cast<std::uint16_t>(VScrollRange), key, ref);
  GoToKey(key, ref);
}

// ---- Horizontal scrolling ----

int BrowserWindow::ClampHScroll(int delta) {
  long long v = static_cast<long long>(HScrollPos) + delta;
  if (v < 0) return 0;
  if (v > HScrollMax) return HScrollMax;
  return static_cast<int>(v);
}

void BrowserWindow::UpdateHThumb() {
  if (HScrollMax > 0 && (Style() & gui::WsHScroll)) SetScrollPos(gui::SbHorz, HScrollPos, true);
}

void BrowserWindow::ScrollHorizontally(int delta) {
  int old = HScrollPos;
  HScrollPos = ClampHScroll(delta);
  if (HScrollPos == old) return;
  InvalidateRows();
  UpdateHThumb();
}

void BrowserWindow::CharRight() { ScrollHorizontally(CharWidth); }
void BrowserWindow::CharLeft() { ScrollHorizontally(-CharWidth); }
void BrowserWindow::PageRight() { ScrollHorizontally(10 * CharWidth); }
void BrowserWindow::PageLeft() { ScrollHorizontally(-10 * CharWidth); }
void BrowserWindow::ScrollHome() { ScrollHorizontally(-HScrollPos); }
void BrowserWindow::ScrollEnd() { ScrollHorizontally(HScrollMax - HScrollPos); }

void BrowserWindow::HScrollTo(int position) {
  // Clamped as an offset of its own: the position may lie anywhere.
  ScrollHorizontally(static_cast<int>(std::clamp<long long>(position, 0, HScrollMax)) - HScrollPos);
}

}  // namespace tamblin
