// fbview's window in process, headless: the detail pane, type-ahead, the Go to key box, Copy,
// the Index menu and the footer, closing the list, and errors while browsing, each as the
// user sees it (rows, footer, pane, clipboard, message, the message loop ending).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "platform/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/mdi_frame.h"
#include "platform/gui/message_box.h"
#include "platform/gui/modal_script.h"
#include "platform/gui/transfer_dialog.h"
#include "platform/gui/window.h"
#include "support/test_support.h"
#include "tools/fbview/fileblock_view.h"
#include "tools/fbview/go_to_key_box.h"
#include "tools/fbview/viewed_fileblock.h"
#include "tools/fbview/viewer_frame.h"

namespace tamblin::test {
namespace {

using viewer::FileblockView;
using viewer::ViewerFrame;

constexpr std::int32_t RecLen = 300;
constexpr std::size_t TailAt = 288;  // beyond what a row shows; starts a line of the dump

const std::vector<std::string> Fruit = {"APPLE", "APRICOT", "AVOCADO", "BANANA", "BLUEBERRY", "CHERRY"};

// Keys and typed text as the window receives them.
void Press(QWidget& w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(&w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(&w, &release);
}
void Type(QWidget& w, const std::string& text) {
  for (char c : text) Press(w, 0, Qt::NoModifier, QString(QChar(c)));
}
void CtrlKey(QWidget& w, int key) {
  QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  QApplication::sendEvent(&w, &ctrl);
  Press(w, key, Qt::ControlModifier, QString(QChar(key - Qt::Key_A + 1)));
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  QApplication::sendEvent(&w, &up);
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t b : bytes) s += std::string{digits[b >> 4], digits[b & 15]};
  return s;
}

// Plays the Go to key box: types the key and picks text or hex.
class KeyBoxScript : public gui::ModalScript {
 public:
  std::string typed;
  bool hex = false;
  std::vector<std::string> messages;
  int AnswerMessageBox(std::string_view text, std::string_view, unsigned) override {
    messages.emplace_back(text);
    return gui::IdOk;
  }
  int RunDialog(gui::TransferDialog& box) override {
    box.SetControlText(viewer::IdKeyText, typed);
    box.SetChecked(hex ? viewer::IdAsHex : viewer::IdAsText, true);
    box.SetChecked(hex ? viewer::IdAsText : viewer::IdAsHex, false);
    return gui::DialogOk;
  }
};

class FbviewWindowTest : public EngineTest {
 protected:
  static void SetUpTestSuite() { gui::EnsureApplication(); }
  void TearDown() override {
    frame_.reset();
    Pump();
    viewed_.Close();
    gui::SetModalScript(nullptr);
    EngineTest::TearDown();
  }
  static void Pump() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  // VIEW: index 1 by name (12 bytes), index 2 by a number that runs the other way (6 bytes).
  // Each record holds its name at byte 4 and "T-" and its name at TailAt.
  void Make(const std::vector<std::string>& names) {
    Fileblock fb = MakeAndOpen("VIEW", RecLen, {12, 6}, {false, false});
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::vector<std::uint8_t> rec = RecordOf(names[i]);
      RecordRef ref = 0;
      AddRecord(fb, ref, rec.data());
      AddKey(fb, 1, ref, KeyString(names[i]));
      AddKey(fb, 2, ref, KeyString(std::to_string(900000 - i)));
      ASSERT_TRUE(EngineOk) << EngineError;
      refs_.push_back(ref);
    }
    CloseFileblock(fb);
  }
  static std::vector<std::uint8_t> RecordOf(const std::string& name) {
    std::vector<std::uint8_t> rec = Record(RecLen, name);
    std::string tail = "T-" + name;
    std::copy(tail.begin(), tail.end(), rec.begin() + TailAt);
    return rec;
  }

  FileblockView& Show() {
    EXPECT_TRUE(viewed_.Open("VIEW")) << viewed_.Problem();
    frame_ = std::make_unique<ViewerFrame>(viewed_, 1);
    EXPECT_NE(frame_->View(), nullptr);
    frame_->resize(900, 600);
    frame_->show();
    frame_->Activate(frame_->View());
    Pump();
    return *frame_->View();
  }
  std::string Current() { return frame_->View()->Data->CurrentKey().Str(); }

  viewer::ViewedFileblock viewed_;
  std::unique_ptr<ViewerFrame> frame_;
  std::vector<RecordRef> refs_;
};

TEST_F(FbviewWindowTest, TheDetailPaneShowsTheWholeCurrentRecord) {
  Make(Fruit);
  FileblockView& view = Show();
  const std::string& pane = frame_->Detail().Text();
  EXPECT_NE(pane.find("key \"APPLE\" (hex 4150504C45)"), std::string::npos) << pane;
  EXPECT_NE(pane.find("00120  54 2D 41 50 50 4C 45 00  00 00 00 00 ") , std::string::npos) << pane;
  EXPECT_NE(pane.find("T-APPLE"), std::string::npos) << pane;  // bytes no row shows
  Press(view, Qt::Key_Down);
  Pump();
  EXPECT_NE(frame_->Detail().Text().find("T-APRICOT"), std::string::npos) << frame_->Detail().Text();
  EXPECT_EQ(frame_->Detail().Text().find("T-APPLE"), std::string::npos);
}

TEST_F(FbviewWindowTest, TypingFindsTheFirstKeyWithThePrefixTypedInQuickSuccession) {
  Make(Fruit);
  FileblockView& view = Show();
  platform::ManualClock clock;
  platform::SetClock(&clock);
  struct Case {
    const char* typed;
    const char* lands;
  } cases[] = {
      {"APR", "APRICOT"}, {"BL", "BLUEBERRY"}, {"AV", "AVOCADO"},
      {"ban", "BANANA"},  // no key starts with it as typed: looked for in upper case
      {"C", "CHERRY"},
  };
  for (const Case& c : cases) {
    clock.set(clock.TimeOfDayMs() + 5000);  // a pause: a new prefix starts
    Type(view, c.typed);
    Pump();
    EXPECT_EQ(Current(), c.lands) << c.typed;
  }
  // After a pause, a character starts a new prefix instead of continuing the old one.
  clock.set(clock.TimeOfDayMs() + 5000);
  Type(view, "B");
  clock.set(clock.TimeOfDayMs() + 5000);
  Type(view, "A");
  EXPECT_EQ(Current(), "APPLE");
  platform::SetClock(nullptr);
}

TEST_F(FbviewWindowTest, CtrlFGoesToTheKeyTypedAsTextOrInHex) {
  Make(Fruit);
  FileblockView& view = Show();
  KeyBoxScript script;
  gui::SetModalScript(&script);
  struct Case {
    const char* typed;
    bool hex;
    const char* lands;
  } cases[] = {
      {"BANANA", false, "BANANA"},
      {"4156", true, "AVOCADO"},    // "AV"
      {"41 50 52", true, "APRICOT"},  // "APR", blanks between the bytes
      {"4150", false, "APPLE"},     // the text "4150" sorts before every letter
      {"636865", true, "CHERRY"},   // "che" sorts after every key: the last one
  };
  for (const Case& c : cases) {
    script.typed = c.typed;
    script.hex = c.hex;
    CtrlKey(view, Qt::Key_F);
    Pump();
    EXPECT_EQ(Current(), c.lands) << c.typed;
  }
  EXPECT_TRUE(script.messages.empty());
  script.typed = "415";  // half a byte
  script.hex = true;
  CtrlKey(view, Qt::Key_F);
  ASSERT_EQ(script.messages.size(), 1u);
  EXPECT_EQ(script.messages[0], "\"415\" is no key in hex: two digits 0-9 or A-F a byte, at most 30 bytes.");
}

TEST_F(FbviewWindowTest, CtrlCCopiesTheCurrentRowAsOneLine) {
  Make(Fruit);
  FileblockView& view = Show();
  gui::SetClipboardText("before");
  Type(view, "BA");
  Pump();
  ASSERT_EQ(Current(), "BANANA");
  CtrlKey(view, Qt::Key_C);
  const std::string line = std::to_string(refs_[3]) + "\tBANANA\t42414E414E41\t" + Hex(RecordOf("BANANA"));
  EXPECT_EQ(gui::ClipboardText(), line);
  gui::SetClipboardText("before");
  frame_->MenuAction(viewer::CmCopyRow)->trigger();  // Edit > Copy row does the same
  EXPECT_EQ(gui::ClipboardText(), line);
}

TEST_F(FbviewWindowTest, TheIndexMenuSwitchesIndexesAndTheFooterSaysWhere) {
  Make(Fruit);
  FileblockView& view = Show();
  EXPECT_EQ(view.Footer.rfind("entry ~1 of 6 in index 1 of 2 (key length 12)", 0), 0u) << view.Footer;
  Press(view, Qt::Key_Down);
  Press(view, Qt::Key_Down);
  Pump();
  EXPECT_EQ(view.Footer.rfind("entry ~3 of 6 in index 1 of 2", 0), 0u) << view.Footer;
  EXPECT_EQ(frame_->GetMenuState(viewer::CmFirstIndex + 1), gui::MfChecked);

  frame_->MenuAction(viewer::CmFirstIndex + 2)->trigger();
  Pump();
  EXPECT_EQ(view.KeyNumber(), 2);
  EXPECT_EQ(Current(), "899995");  // the number of CHERRY, the last fruit
  EXPECT_EQ(view.Title(), "VIEW - index 2");
  EXPECT_EQ(view.Footer.rfind("entry ~1 of 6 in index 2 of 2 (key length 6)", 0), 0u) << view.Footer;
  EXPECT_EQ(frame_->GetMenuState(viewer::CmFirstIndex + 1), gui::MfUnchecked);
  EXPECT_EQ(frame_->GetMenuState(viewer::CmFirstIndex + 2), gui::MfChecked);
  EXPECT_NE(frame_->Detail().Text().find("T-CHERRY"), std::string::npos);
  CtrlKey(view, Qt::Key_End);
  Pump();
  EXPECT_EQ(Current(), "900000");
  EXPECT_EQ(view.Footer.rfind("entry ~6 of 6 in index 2 of 2", 0), 0u) << view.Footer;
}

TEST_F(FbviewWindowTest, ClosingTheListEndsTheMessageLoop) {
  Make(Fruit);
  FileblockView& view = Show();
  QTimer::singleShot(0, [&] { view.SubWindow()->close(); });  // the list's close button
  QTimer::singleShot(20000, [] { QApplication::exit(99); });  // only if closing did nothing
  EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(FbviewWindowTest, AnErrorWhileBrowsingIsSaidInTheWindowNamingTheFile) {
  std::vector<std::string> names;
  for (int i = 0; i < 1500; ++i) names.push_back("N" + std::to_string(100000 + i));
  Make(names);
  FileblockView& view = Show();
  ASSERT_EQ(view.LastError, 0);
  std::filesystem::resize_file("VIEW.IX", 4000);  // another program cuts the index file
  CtrlKey(view, Qt::Key_End);
  Pump();
  EXPECT_NE(view.LastError, 0);
  EXPECT_EQ(view.Footer.rfind("Error: index file VIEW.IX: 4000 bytes, but its headers count ", 0), 0u)
      << view.Footer;
  EXPECT_EQ(frame_->Detail().Text().rfind("Error: index file VIEW.IX: 4000 bytes", 0), 0u)
      << frame_->Detail().Text();
}

}  // namespace
}  // namespace tamblin::test
