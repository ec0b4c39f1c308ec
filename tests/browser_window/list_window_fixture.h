// The browser window's tests over a real Fileblock, headless: a list window whose handlers a
// test can call, and a fixture that opens it on numbered keys.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <functional>
#include <memory>

#include "browser/browser_window.h"
#include "gui/gui_test_support.h"
#include "platform/gui/input_codes.h"
#include "support/test_support.h"

namespace tamblin::test {

using gui::testing::GuiTest;

constexpr std::int32_t RecLen = 24;

// A browser window whose handlers a test can call directly, with row texts "key|record".
class ListWindow : public BrowserWindow {
 public:
  explicit ListWindow(std::uint8_t* record) : BrowserWindow("List"), record_(record) {}
  BrowserStatus BuildRowText(BrowserRow& row) override {
    std::string text = row.Key.Str() + "|" +
                       (row.ReadStatus == 0 ? std::string(reinterpret_cast<char*>(record_ + 4)) : "****");
    row.Line(1).Assign(text);
    return BrowseOk;
  }
  void ReportError(BrowserStatus code) override { reported.push_back(code); }
  std::vector<BrowserStatus> reported;

  using BrowserWindow::OnChar;
  using BrowserWindow::OnHScroll;
  using BrowserWindow::OnKeyDown;
  using BrowserWindow::OnKeyUp;
  using BrowserWindow::OnLeftButtonDown;
  using BrowserWindow::OnMouseMove;
  using BrowserWindow::OnTimer;
  using BrowserWindow::OnVScroll;
  using BrowserWindow::LineHeight;

 private:
  std::uint8_t* record_;
};

class BrowserWindowTest : public EngineTest {
 protected:
  static void SetUpTestSuite() { gui::EnsureApplication(); }

  void SetUp() override {
    EngineTest::SetUp();
    fb_ = MakeAndOpen("LIST", RecLen, {8}, {true});
  }
  void TearDown() override {
    window_.reset();
    QApplication::processEvents();
    if (fb_ != nullptr) CloseFileblock(fb_);
    EngineTest::TearDown();
  }

  void AddNumbered(int n) {
    for (int i = 1; i <= n; ++i) {
      std::vector<std::uint8_t> rec = Record(RecLen, "rec" + std::to_string(i));
      RecordRef ref = 0;
      AddRecord(fb_, ref, rec.data());
      AddKey(fb_, 1, ref, KeyString(Key(i)));
      ASSERT_TRUE(EngineOk) << EngineError;
    }
  }
  static std::string Key(int i) {
    std::string s = std::to_string(i);
    return "K" + std::string(3 - std::min<std::size_t>(3, s.size()), '0') + s;
  }

  // A shown, focused, armed window with a header and `rows` visible rows, on its first page.
  ListWindow& Open(int rows, int width = 400, std::string_view footer = "") {
    window_ = std::make_unique<ListWindow>(record_);
    BrowserData* data = BrowserData::Create(true, fb_, 1, 50, 1, KeyString(), KeyString(), record_, false);
    EXPECT_TRUE(window_->Connect(data, "Header", footer));
    window_->Create();
    Resize(rows, width);
    window_->activateWindow();
    window_->SetFocus();
    Pump();
    EXPECT_TRUE(window_->HasFocus());
    window_->OnMouseMove(1, 1, 0);  // a mouse move while focused arms the window
    EXPECT_TRUE(window_->Armed);
    window_->GoToKey(KeyString(), 0);
    Pump();
    return *window_;
  }
  // Room for `rows` rows, the header and the footer, plus `extra` pixels.
  int BarExtent() { return window_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window_.get()); }
  void Resize(int rows, int width, int extra = 2) {
    int barExtent = BarExtent();
    int lines = rows + 1 + (window_->Footer.empty() ? 0 : 1);
    Pump();  // what the last movement asked for is painted before the size changes
    window_->resize(width, lines * window_->LineHeight() + barExtent + extra);
    Pump();
  }
  static void Pump() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (int i = 1; i <= window_->Data->PageRows; ++i)
      keys.push_back(window_->Data->Row(i).Ref == 0 ? "-" : window_->Data->Row(i).Key.Str());
    return keys;
  }
  int Thumb() { return window_->GetScrollPos(gui::SbVert); }
  // The colour at the right end of a row's line, where only its background shows.
  QRgb LineBackground(int row) {
    int y = window_->LineTop(row) + window_->LineHeight() / 2;
    return window_->BackingStore().pixel(window_->TextAreaWidth - 2, y);
  }
  QImage LinePixels(int row) {
    return window_->BackingStore().copy(0, window_->LineTop(row), window_->TextAreaWidth,
                                        window_->LineHeight());
  }
  // The backing store as a full repaint of the rows leaves it.
  QImage FullRepaint() {
    window_->InvalidateRect(nullptr, false);
    window_->UpdateWindow();
    return window_->BackingStore().copy();
  }
  // The same after erasing the whole window first.
  QImage FullErasedRepaint() {
    window_->InvalidateRect(nullptr, true);
    window_->UpdateWindow();
    return window_->BackingStore().copy();
  }

  Fileblock fb_ = nullptr;
  std::uint8_t record_[RecLen] = {};
  std::unique_ptr<ListWindow> window_;
};

}  // namespace tamblin::test
