// Message boxes and transfer dialogs, played by a script and for real.
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "gui_test_support.h"
#include "platform/gui/message_box.h"
#include "platform/gui/modal_script.h"
#include "platform/gui/transfer_dialog.h"

namespace tamblin::gui::testing {
namespace {

// The tests run TransferDialog and MessageBox in two ways: with a ModalScript that answers in the
// user's place, and in real modal Qt loops where a zero-delay timer acts as the user. Each dialog
// is built from the resource below and exchanges its values with an OrderTransfer buffer. Inside
// Execute the script's callback inspects and changes the controls, and its return value becomes
// the result; afterwards the test checks the buffer. DialogsTest installs its script before each
// test and puts the previous one back afterwards.
DialogResource OrderLikeResource() {
  DialogResource r;
  r.name = "ORDER";
  r.caption = "Order Information";
  r.width = 210;
  r.height = 126;
  // The order matters, since edits and radios take their buffer bytes in this sequence. The number
  // before the flags is an edit's size in bytes, terminator included (6, 26 and 11). Statics, the
  // group box and push buttons take none.
  r.controls = {
      {200, ControlKind::Static, "Customer#:", 10, 12, 50, 10, 0, CtlRightAligned},
      {100, ControlKind::Edit, "", 65, 10, 40, 12, 6, CtlDisabled},
      {201, ControlKind::Static, "Product:", 10, 28, 50, 10, 0, CtlRightAligned},
      {101, ControlKind::Edit, "", 65, 26, 120, 12, 26, 0},
      {102, ControlKind::Edit, "", 65, 42, 60, 12, 11, 0},
      {104, ControlKind::GroupBox, "Mode", 10, 60, 120, 40, 0, 0},
      {105, ControlKind::AutoRadio, "&Single user", 15, 70, 100, 10, 0, 0},
      {106, ControlKind::AutoRadio, "&Novell", 15, 82, 100, 10, 0, 0},
      {1, ControlKind::PushButton, "OK", 140, 100, 30, 14, 0, CtlDefault},
      {2, ControlKind::PushButton, "Cancel", 175, 100, 30, 14, 0, 0},
  };
  return r;
}

// Buffer layout of the resource: 6 + 26 + 11 bytes of text, two 16-bit radio states.
struct OrderTransfer {
  // Byte elements leave no padding, so the size is exactly 47 and must equal the dialog's
  // TransferSize. The accessors' offsets are running sums: 0, 6, 6 + 26 = 32 and 32 + 11 = 43.
  std::uint8_t bytes[6 + 26 + 11 + 2 + 2] = {};
  char* Customer() { return reinterpret_cast<char*>(bytes); }
  char* Product() { return reinterpret_cast<char*>(bytes + 6); }
  char* Amount() { return reinterpret_cast<char*>(bytes + 32); }
  // Byte access, because offset 43 is odd and unsuitable for a 16-bit pointer. Index 0 is the low
  // byte of the first radio's state, index 2 that of the second.
  std::uint8_t* Radios() { return bytes + 43; }
};

class Script : public ModalScript {
 public:
  // Must be set before a scripted Execute; calling an empty std::function throws.
  std::function<int(TransferDialog&)> dialog;
  std::vector<std::string> boxes;
  int answer = IdOk;

  int AnswerMessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    // Joins caption, text and decimal flags into one string, so that a single comparison checks
    // both content and call order.
    boxes.push_back(std::string(caption) + "|" + std::string(text) + "|" + std::to_string(flags));
    return answer;
  }
  int RunDialog(TransferDialog& d) override { return dialog(d); }
};

class DialogsTest : public GuiTest {
 protected:
  void SetUp() override { previous = SetModalScript(&script); }
  // The script is a member of the fixture, so it has to be uninstalled before the fixture is
  // destroyed.
  void TearDown() override {
    SetModalScript(previous);
    GuiTest::TearDown();
  }
  Script script;
  ModalScript* previous = nullptr;
};

TEST_F(DialogsTest, MessageBoxIsAnsweredByTheScriptWithItsTextsAndFlags) {
  script.answer = IdYes;
  EXPECT_EQ(MessageBox(nullptr, "Abort program?", "User Question", MbYesNo), IdYes);
  script.answer = IdOk;
  // The literal is split after \xDF because a hex escape would otherwise take the following "e" as
  // another digit.
  EXPECT_EQ(MessageBox(nullptr, "Stra\xDF" "e", "Status", MbOk | MbTaskModal), IdOk);
  EXPECT_EQ(script.boxes, (std::vector<std::string>{"User Question|Abort program?|4", "Status|Stra\xDF" "e|8192"}));
}

TEST_F(DialogsTest, TransferRoundTripInControlOrder) {
  OrderTransfer t;
  std::strcpy(t.Customer(), "12345");
  std::strcpy(t.Product(), "Gr\xFC" "ne Seife");
  std::strcpy(t.Amount(), "  123.45");
  t.Radios()[2] = 1;  // Novell selected
  // The text ends at byte 11 of its field, so the marker fills bytes 15 to 25, beyond both the old
  // text and the shorter new one. It shows whether the transfer back touches the field's tail.
  std::memset(t.Product() + 15, 0x55, 26 - 15);  // bytes after the terminator

  TransferDialog dialog(OrderLikeResource());
  // Execute receives only a pointer and no length, so the size is settled before anything is
  // written through it.
  ASSERT_EQ(dialog.TransferSize(), sizeof t.bytes);
  dialog.SetCaption("Edit");
  script.dialog = [](TransferDialog& d) {
    EXPECT_EQ(d.Caption(), "Edit");
    EXPECT_EQ(d.ControlText(100), "12345");
    EXPECT_FALSE(d.IsControlEnabled(100));
    EXPECT_EQ(d.ControlText(101), "Gr\xFC" "ne Seife");
    EXPECT_EQ(d.ControlText(102), "  123.45");
    EXPECT_FALSE(d.IsChecked(105));
    EXPECT_TRUE(d.IsChecked(106));
    // The typed text is Unicode while the buffer holds one byte per character: U+00E4 comes back
    // as E4 and the euro sign as 80.
    EXPECT_TRUE(d.TypeText(101, QString::fromUtf8("Kr\u00E4uter \u20AC")));
    // Checking 105 must also clear 106; the radio bytes checked at the end go from 0 and 1 to 1
    // and 0.
    d.SetChecked(105, true);
    return int(DialogOk);
  };
  EXPECT_EQ(dialog.Execute(nullptr, t.bytes), DialogOk);
  EXPECT_STREQ(t.Customer(), "12345");
  EXPECT_STREQ(t.Product(), "Kr\xE4uter \x80");
  EXPECT_EQ(static_cast<std::uint8_t>(t.Product()[15]), 0x55);  // left as it was
  EXPECT_STREQ(t.Amount(), "  123.45");
  EXPECT_EQ(t.Radios()[0], 1);
  EXPECT_EQ(t.Radios()[2], 0);
}

TEST_F(DialogsTest, EditsRefuseCharactersBeyondTheLimitOrTheCodePage) {
  OrderTransfer t;
  TransferDialog dialog(OrderLikeResource());
  script.dialog = [](TransferDialog& d) {
    // TypeText reports false but keeps what fits: of 13 characters the first 10 stay, leaving one
    // byte for the terminator.
    EXPECT_FALSE(d.TypeText(102, "1234567890123"));  // 11 bytes: 10 characters
    EXPECT_EQ(d.ControlText(102), "1234567890");
    // Refusal is per character: the first and last letters have no code in the code page and are
    // dropped, while the two between them are kept.
    EXPECT_FALSE(d.TypeText(101, QString::fromUtf8("\u0141\u00F3d\u017A")));
    EXPECT_EQ(d.ControlText(101), "\xF3" "d");
    return int(DialogOk);
  };
  EXPECT_EQ(dialog.Execute(nullptr, t.bytes), DialogOk);
  EXPECT_STREQ(t.Amount(), "1234567890");
  EXPECT_STREQ(t.Product(), "\xF3" "d");
}

TEST_F(DialogsTest, CancelLeavesTheBufferAlone) {
  OrderTransfer t;
  std::strcpy(t.Product(), "Soap");
  // A full copy lets the comparison cover the radios and the bytes behind the texts as well, not
  // just the edited field.
  const OrderTransfer before = t;
  TransferDialog dialog(OrderLikeResource());
  script.dialog = [](TransferDialog& d) {
    d.TypeText(101, "Changed");
    return int(DialogCancel);
  };
  EXPECT_EQ(dialog.Execute(nullptr, t.bytes), DialogCancel);
  EXPECT_EQ(std::memcmp(before.bytes, t.bytes, sizeof t.bytes), 0);
}

// Without a script the dialog runs modally; keys pressed in it end it.
class RealDialogTest : public GuiTest {};

TEST_F(RealDialogTest, EnterAcceptsEscapeCancelsAndTheDialogIsCentredOnItsParent) {
  QWidget parent;
  parent.setGeometry(100, 100, 600, 400);
  parent.show();
  TransferDialog dialog(OrderLikeResource());
  OrderTransfer t;
  std::strcpy(t.Product(), "Soap");
  QPoint dialogCentre;
  const QPoint parentCentre = parent.mapToGlobal(parent.rect().center());
  // Queue this before Execute, which blocks until the dialog ends; the timer then fires inside its
  // modal loop. Key and text are captured by value because press has returned by that time.
  auto press = [&](int key, const QString& typed) {
    QTimer::singleShot(0, [&, key, typed] {
      QDialog* d = dialog.Dialog();
      ASSERT_NE(d, nullptr);
      // Read before the key is sent, since that key ends the dialog.
      dialogCentre = d->geometry().center();
      auto* edit = qobject_cast<QLineEdit*>(dialog.Control(101));
      edit->setFocus();
      if (!typed.isEmpty()) edit->setText(typed);
      SendKey(edit, QEvent::KeyPress, key);
    });
  };
  press(Qt::Key_Return, "Brush");
  EXPECT_EQ(dialog.Execute(&parent, t.bytes), DialogOk);
  EXPECT_STREQ(t.Product(), "Brush");
  // Both centres are in screen coordinates; the horizontal and vertical offsets together may come
  // to 4 pixels.
  EXPECT_LE((dialogCentre - parentCentre).manhattanLength(), 4);

  // The same dialog object runs a second time. "Comb" is typed but discarded by Escape, so the
  // buffer still holds "Brush" from the first run.
  press(Qt::Key_Escape, "Comb");
  EXPECT_EQ(dialog.Execute(&parent, t.bytes), DialogCancel);
  EXPECT_STREQ(t.Product(), "Brush");
}

TEST_F(RealDialogTest, MessageBoxShowsTheOldButtonsAndAnswersWithTheirIds) {
  struct Case {
    unsigned flags;
    QMessageBox::StandardButton press;
    int answer;
    QMessageBox::Icon icon;
  };
  const Case cases[] = {
      {MbYesNo, QMessageBox::No, IdNo, QMessageBox::NoIcon},
      {MbYesNo | MbIconQuestion, QMessageBox::Yes, IdYes, QMessageBox::Question},
      {MbOk | MbIconStop, QMessageBox::Ok, IdOk, QMessageBox::Critical},
  };
  for (const Case& c : cases) {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // MessageBox blocks and hands out no widget, so the callback finds the box as the active modal
    // widget. It copies the texts and icon out before the click closes the box.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle();
      text = box->text();
      icon = box->icon();
      box->button(c.press)->click();
    });
    // The text contains a line feed followed by a carriage return, then "each"; the box must show
    // a single line break.
    EXPECT_EQ(MessageBox(nullptr, "Created 10\n\reach", "User Information", c.flags), c.answer);
    EXPECT_EQ(caption, "User Information");
    EXPECT_EQ(text, "Created 10\neach");
    EXPECT_EQ(icon, c.icon);
  }
}

}  // namespace
}  // namespace tamblin::gui::testing
