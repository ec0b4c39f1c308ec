// Keys, typed characters, the mouse, the scroll bars, focus, size changes and timer ticks,
// and the movements they start: line and page moves, first and last page, jumps to a key,
// refreshes.
#include "browser/browser_window.h"
#include "platform/gui/input_codes.h"

namespace tamblin {

// ---- Movements ----

// Moves the rows' pixels by one line; the line left uncovered is painted by the caller, so
// the window is marked valid. A repaint asked for before stays asked for.
void BrowserWindow::ScrollRowPixels(int dy, const gui::Rect& rows) {
  bool pending = HasUpdatePending();
  ScrollWindow(0, dy, &rows, &rows);
  ValidateRect(nullptr);
  if (pending) InvalidateRows();
}

void BrowserWindow::LineDown() { LineMove(true); }
void BrowserWindow::LineUp() { LineMove(false); }

void BrowserWindow::LineMove(bool down) {
  const int last = Data->LastFilledRow();
  const int current = Data->CurrentRow;
  if (down ? current != last && last != 0 : current != 1) {
    PaintRow(current, nullptr, false);
    Data->SetCurrentRow(down ? current + 1 : current - 1);
    PaintRow(Data->CurrentRow, nullptr, true);
    UpdateVThumb();
    return;
  }
  std::uint16_t scrolled = 0;
  bool changed = false;
  if (down)
    Data->StepForward(1, scrolled, true, ScrollKeepsRow, changed);
  else
    Data->StepBackward(1, scrolled, true, ScrollKeepsRow, changed);
  if (!Data->StatusOk) return;
  if (Data->PageReloaded) {
    InvalidateRows();
  } else if (scrolled == 1 && VisibleRows == 1) {
    PaintRow(Data->CurrentRow, nullptr, true);
  } else if (scrolled == 1 && (!down || Data->LastFilledRow() == last)) {
    // The page moved by one row: move the pixels instead of repainting the page, then paint
    // the entry that was current unselected where it now stands (one row up or down) and
    // the new entry, current now, on the uncovered line.
    gui::Rect rows;
    GetRowsRect(rows);
    rows.bottom -= LineSpacing;
    ScrollRowPixels(down ? -LineHeight() : LineHeight(), rows);
    PaintRow(down ? current - 1 : current + 1, nullptr, false);
    PaintRow(Data->CurrentRow, nullptr, true);
  } else if (scrolled == 1) {
    // The page was not full: the new entry was added below the last one.
    Data->SetCurrentRow(current + 1);
    PaintRow(last, nullptr, false);
    PaintRow(Data->CurrentRow, nullptr, true);
  } else {
    return;
  }
  UpdateVThumb();
}

void BrowserWindow::PageMove(bool forward) {
  Data->SaveView();
  std::uint16_t scrolled = 0;
  bool changed = false;
  if (forward)
    Data->StepForward(VisibleRows, scrolled, true, ScrollToEdgeAtEnd, changed);
  else
    Data->StepBackward(VisibleRows, scrolled, true, ScrollToEdgeAtEnd, changed);
  if (Data->StatusOk && (Data->PageReloaded || scrolled > 0 || changed || Data->ViewChanged())) {
    InvalidateRows();
    UpdateVThumb();
  }
}

void BrowserWindow::PageDown() { PageMove(true); }
void BrowserWindow::PageUp() { PageMove(false); }

void BrowserWindow::EndMove(bool last) {
  Data->SaveView();
  bool changed = false;
  if (last)
    Data->ShowLastPage(changed);
  else
    Data->ShowFirstPage(changed);
  if (Data->StatusOk && (changed || Data->ViewChanged())) {
    InvalidateRows();
    UpdateVThumb();
  }
}

void BrowserWindow::GoFirst() { EndMove(false); }
void BrowserWindow::GoLast() { EndMove(true); }

void BrowserWindow::GoToKey(const KeyString& key, RecordRef ref) {
  if (!IsReady()) return;
  Data->ShowKey(Data->KeyNumber, key, ref, Data->CurrentRow, Data->PageRows);
  InvalidateRows();
  if (Data->StatusOk) UpdateVThumb();
}

void BrowserWindow::Refresh() {
  if (!IsReady()) return;
  bool changed = false;
  Data->Reload(changed);
  if (changed) InvalidateRows();
  if (Data->StatusOk) UpdateVThumb();
}

// ---- Mouse ----

void BrowserWindow::Arm() {
  if (HasFocus()) Armed = true;
}

void BrowserWindow::SelectAt(int x, int y, bool dragging) {
  int old = Data->CurrentRow;
  if (old == 0) return;
  gui::Rect rows;
  GetRowsRect(rows);
  if (!rows.Contains(x, y)) return;
  Data->SetCurrentRow(RowAtY(y));
  if (dragging && Data->CurrentRow > Data->LastFilledRow()) Data->SetCurrentRow(Data->LastFilledRow());
  if (Data->CurrentRow == old || Data->CurrentRow == 0) return;
  PaintRow(old, nullptr, false);
  PaintRow(Data->CurrentRow, nullptr, true);
  UpdateVThumb();
}

void BrowserWindow::SelectRowAt(int x, int y) {
  if (IsReady()) SelectAt(x, y, false);
}

void BrowserWindow::OnLeftButtonDown(int x, int y, unsigned keys) {
  (void)keys;
  if (IsReady() && Armed) SelectAt(x, y, false);
}

void BrowserWindow::OnMouseMove(int x, int y, unsigned keys) {
  if (!Armed) {
    Arm();
    return;
  }
  if (IsReady() && keys == gui::MkLButton) SelectAt(x, y, true);
}

void BrowserWindow::OnNonClientMouseMove(int x, int y) {
  Arm();
  gui::Window::OnNonClientMouseMove(x, y);
}

void BrowserWindow::OnKillFocus() {
  Armed = false;
  CtrlDown = false;
  gui::Window::OnKillFocus();
}

// ---- Size and timer ----

void BrowserWindow::OnSize(int width, int height, bool minimized) {
  if (IsReady() && !minimized) Resized();
  gui::Window::OnSize(width, height, minimized);
}

void BrowserWindow::OnTimer(int id) {
  (void)id;
  if (IsReady() && !RefreshSuspended && !IsMinimized()) Refresh();
}

// ---- Scroll bars ----

void BrowserWindow::OnVScroll(int request, int pos) {
  if (!IsReady()) return;
  if (!Armed) {
    Arm();
    return;
  }
  switch (request) {
    case gui::SbLineUp: LineUp(); break;
    case gui::SbLineDown: LineDown(); break;
    case gui::SbPageUp: PageUp(); break;
    case gui::SbPageDown: PageDown(); break;
    case gui::SbTop: GoFirst(); break;
    case gui::SbBottom: GoLast(); break;
    case gui::SbThumbTrack: PendingVThumb = pos; break;
    case gui::SbEndScroll:
      // A drag jumps once, when it ends.
      if (PendingVThumb != -1) {
        int target = PendingVThumb;
        PendingVThumb = -1;
        ThumbTo(target);
      }
      break;
    default: break;
  }
}

void BrowserWindow::OnHScroll(int request, int pos) {
  if (!IsReady()) return;
  if (!Armed) {
    Arm();
    return;
  }
  switch (request) {
    case gui::SbLineUp: CharLeft(); break;
    case gui::SbLineDown: CharRight(); break;
    case gui::SbPageUp: PageLeft(); break;
    case gui::SbPageDown: PageRight(); break;
    case gui::SbTop: ScrollHome(); break;
    case gui::SbBottom: ScrollEnd(); break;
    case gui::SbThumbTrack: PendingHThumb = pos; break;
    case gui::SbEndScroll:
      if (PendingHThumb != -1) {
        int target = PendingHThumb;
        PendingHThumb = -1;
        HScrollTo(target);
      }
      break;
    default: break;
  }
}

// ---- Keyboard ----

bool BrowserWindow::HandleChar(std::uint8_t code) {
  (void)code;
  return false;
}

void BrowserWindow::OnChar(std::uint8_t code, bool encodable) {
  if (!IsReady() || !encodable) {
    gui::Window::OnChar(code, encodable);
    return;
  }
  if (HandleChar(code)) return;
  std::uint8_t upper = (code >= 'a' && code <= 'z') ? static_cast<std::uint8_t>(code - 32) : code;
  bool jumps = (upper >= '0' && upper <= '9') || (upper >= 'A' && upper <= 'Z');
  for (std::uint8_t umlaut : {0xE4, 0xC4, 0xF6, 0xD6, 0xFC, 0xDC, 0xDF}) jumps = jumps || upper == umlaut;
  if (jumps) {
    // The jump uses the character as typed: a lower-case a looks for the key a.
    char typed = static_cast<char>(code);
    GoToKey(KeyString(std::string_view(&typed, 1)), 0);
  } else if (upper == '+') {
    Refresh();
  } else {
    gui::Window::OnChar(code, encodable);
  }
}

void BrowserWindow::OnKeyDown(int virtualKey) {
  // Ctrl is tracked from the key messages, whether or not the browser is ready.
  if (virtualKey == gui::VkControl) CtrlDown = true;
  if (virtualKey == gui::VkMenu) CtrlDown = false;
  if (IsReady()) {
    bool ctrl = CtrlDown;
    switch (virtualKey) {
      case gui::VkDown: LineDown(); break;
      case gui::VkUp: LineUp(); break;
      case gui::VkNext: if (!ctrl) PageDown(); break;
      case gui::VkPrior: if (!ctrl) PageUp(); break;
      case gui::VkHome: if (ctrl) GoFirst(); else ScrollHome(); break;
      case gui::VkEnd: if (ctrl) GoLast(); else ScrollEnd(); break;
      case gui::VkRight: if (ctrl) PageRight(); else CharRight(); break;
      case gui::VkLeft: if (ctrl) PageLeft(); else CharLeft(); break;
      default: break;
    }
  }
  gui::Window::OnKeyDown(virtualKey);
}

void BrowserWindow::OnKeyUp(int virtualKey) {
  if (virtualKey == gui::VkControl) CtrlDown = false;
  gui::Window::OnKeyUp(virtualKey);
}

}  // namespace tamblin
