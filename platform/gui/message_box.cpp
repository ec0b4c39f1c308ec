/*
 * Builds a modal message box from numeric flags and returns the number of the chosen answer. The
 * lowest hex digit of the flags selects the buttons, the next one the icon, and higher bits the
 * default button and the modality. An installed ModalScript gives the answer before any widget is
 * made.
 */
#include "platform/gui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

#include "platform/gui/modal_script.h"
#include "platform/gui/windows1252.h"

namespace tamblin::gui {
namespace {

// One paragraph break per CR LF, LF CR or lone CR / LF.
QString DisplayText(std::string_view text) {
  QString s = Windows1252ToQString(text);
  // Pairs are replaced before the lone CR; the other way round, each CR LF would become two
  // breaks.
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1String("\n\r"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

// The order of the pairs counts: MessageBox takes the default button by its position here, so
// MbYesNoCancel with MbDefButton2 starts on No.
std::vector<std::pair<QMessageBox::StandardButton, int>> ButtonsOf(unsigned flags) {
  using B = QMessageBox;
  switch (flags & 0x0F) {
    case MbOkCancel: return {{B::Ok, IdOk}, {B::Cancel, IdCancel}};
    case MbAbortRetryIgnore: return {{B::Abort, IdAbort}, {B::Retry, IdRetry}, {B::Ignore, IdIgnore}};
    case MbYesNoCancel: return {{B::Yes, IdYes}, {B::No, IdNo}, {B::Cancel, IdCancel}};
    case MbYesNo: return {{B::Yes, IdYes}, {B::No, IdNo}};
    case MbRetryCancel: return {{B::Retry, IdRetry}, {B::Cancel, IdCancel}};
    default: return {{B::Ok, IdOk}};
  }
}

QMessageBox::Icon IconOf(unsigned flags) {
  switch (flags & 0xF0) {
    case MbIconStop: return QMessageBox::Critical;
    case MbIconQuestion: return QMessageBox::Question;
    case MbIconExclamation: return QMessageBox::Warning;
    case MbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

int MessageBox(QWidget* owner, std::string_view text, std::string_view caption, unsigned flags) {
  if (ModalScript* script = CurrentModalScript()) return script->AnswerMessageBox(text, caption, flags);

  if (!owner) owner = QApplication::activeWindow();
  QMessageBox box(IconOf(flags), Windows1252ToQString(caption), DisplayText(text), QMessageBox::NoButton, owner);
  const auto buttons = ButtonsOf(flags);
  std::vector<std::pair<QAbstractButton*, int>> answers;
  for (const auto& [standard, id] : buttons) answers.emplace_back(box.addButton(standard), id);
  // MbDefButton3 wins when both bits are set. Index 2 in a box of two buttons is out of range, and
  // then no default is set here.
  const std::size_t defaultIndex = (flags & MbDefButton3) ? 2 : (flags & MbDefButton2) ? 1 : 0;
  if (defaultIndex < answers.size())
    box.setDefaultButton(static_cast<QPushButton*>(answers[defaultIndex].first));
  // Window modality blocks only the owner's windows, so a box without an owner has to block the
  // whole application.
  box.setWindowModality((flags & (MbTaskModal | MbSystemModal)) || !owner ? Qt::ApplicationModal
                                                                          : Qt::WindowModal);
  box.exec();
  const QAbstractButton* clicked = box.clickedButton();
  for (const auto& [button, id] : answers)
    if (button == clicked) return id;
  // Closed without a button: what Escape would answer.
  for (int id : {IdCancel, IdNo, IdOk})
    for (const auto& [button, answer] : answers)
      if (answer == id) return id;
  // Reached only by the set Abort, Retry, Ignore, which has none of the three ids tried above.
  return IdCancel;
}

}  // namespace tamblin::gui
