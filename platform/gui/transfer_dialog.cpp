/*
 * Runs a dialog described as data against a flat byte buffer. Execute checks the buffer's size,
 * builds the Qt widgets, copies the buffer into them, lets the installed script or the user work
 * the controls, copies them back on OK and deletes the widgets. TransferSize and both copies walk
 * the controls in resource order and take each one's share from TransferSizeOf, so that order is
 * the layout of the buffer. Controls can be reached by id only while the widgets exist.
 */
#include "platform/gui/transfer_dialog.h"

#include <QList>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <map>

#include "platform/gui/modal_script.h"
#include "platform/gui/windows1252.h"
#include "platform/gui/windows1252_validator.h"

namespace tamblin::gui {
namespace {

constexpr int kRadioTransferSize = 2;

// The bytes a control takes in the transfer buffer. A negative edit size counts as 0, and the
// copies skip a control of size 0, so it takes no part in the transfer.
std::size_t TransferSizeOf(const ControlResource& c) {
  switch (c.kind) {
    case ControlKind::Edit: return static_cast<std::size_t>(std::max(c.transferSize, 0));
    case ControlKind::AutoRadio: return kRadioTransferSize;
    default: return 0;
  }
}

// The two stock Windows face names keep the application font's family, and a size of 0 or less
// keeps its size.
QFont DialogFont(const DialogResource& r) {
  QFont font = QApplication::font();
  if (!r.fontFace.empty() && r.fontFace != "Helv" && r.fontFace != "MS Sans Serif")
    font.setFamily(QString::fromStdString(r.fontFace));
  if (r.fontSize > 0) font.setPointSize(r.fontSize);
  return font;
}

// Without a buddy a label shows '&' as it is; so it loses its single ampersands.
QString LabelText(const std::string& text, bool mnemonic) {
  QString s = Windows1252ToQString(text);
  if (!mnemonic) {
    // A doubled ampersand stands for a real one, so it is parked as character 1 while the single
    // ones are removed: "Save && E&xit" becomes "Save & Exit".
    s.replace(QLatin1String("&&"), QString(QChar(0x1)));
    s.remove(QLatin1Char('&'));
    s.replace(QChar(0x1), QLatin1Char('&'));
  }
  return s;
}

}  // namespace

// The horizontal unit is the average width of the 52 letters, rounded by adding half of 52 first:
// a width of 400 gives 426 / 52 = 8, where plain division would give 7. Neither unit falls below
// 1.
DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics fm(font);
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return DialogBaseUnits{std::max(1, (fm.horizontalAdvance(letters) + 26) / 52), std::max(1, fm.height())};
}

// Lookup tables for one run of the dialog. The pointers own nothing: the widgets and groups are
// children of the dialog and go with it.
struct TransferDialog::Built {
  std::map<int, QWidget*> controls;
  std::map<int, QButtonGroup*> groupOf;
};

namespace {

// Makes the widget of one control. `group` is the button group the radio buttons since the
// last group start join; `pendingBuddy` the label with a mnemonic waiting for the control
// after it; `frames` gathers the frames to lower behind the other controls. An icon control
// takes the icon's size into `geometry`.
QWidget* MakeControl(const ControlResource& c, QDialog* dialog, QRect& geometry,
                     QButtonGroup*& group, std::map<int, QButtonGroup*>& groupOf,
                     QLabel*& pendingBuddy, std::vector<QWidget*>& frames) {
  QWidget* widget = nullptr;
  // Any other control ends a run of radio buttons, so the next radio starts a new group even
  // without CtlGroupStart.
  if (c.kind != ControlKind::AutoRadio) group = nullptr;
  switch (c.kind) {
    case ControlKind::Static: {
      const bool mnemonic = c.text.find('&') != std::string::npos;
      auto* label = new QLabel(LabelText(c.text, mnemonic), dialog);
      label->setAlignment(((c.flags & CtlRightAligned) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
      // A second mnemonic label before any other kind of control replaces the first, which then
      // gets no buddy.
      if (mnemonic) pendingBuddy = label;
      widget = label;
      break;
    }
    case ControlKind::CenteredText: {
      auto* label = new QLabel(LabelText(c.text, false), dialog);
      label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      label->setWordWrap(true);
      widget = label;
      break;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(dialog);
      // The transfer size counts the terminator: a field of 9 bytes takes 8 characters.
      edit->setMaxLength(std::max(0, c.transferSize - 1));
      edit->setValidator(new Windows1252Validator(edit));
      widget = edit;
      break;
    }
    case ControlKind::AutoRadio: {
      auto* radio = new QRadioButton(Windows1252ToQString(c.text), dialog);
      if (!group || (c.flags & CtlGroupStart)) group = new QButtonGroup(dialog);
      group->addButton(radio);
      groupOf[c.id] = group;
      widget = radio;
      break;
    }
    case ControlKind::GroupBox: {
      widget = new QGroupBox(Windows1252ToQString(c.text), dialog);
      frames.push_back(widget);
      break;
    }
    case ControlKind::Frame: {
      auto* frame = new QFrame(dialog);
      // The sizes are still in dialog units here. Width is tested first, so a frame of 2 by 2
      // becomes a vertical line.
      if (c.cx <= 2) frame->setFrameShape(QFrame::VLine);
      else if (c.cy <= 2) frame->setFrameShape(QFrame::HLine);
      else frame->setFrameShape(QFrame::Panel);
      frame->setFrameShadow(QFrame::Sunken);
      widget = frame;
      frames.push_back(widget);
      break;
    }
    case ControlKind::PushButton: {
      auto* button = new QPushButton(Windows1252ToQString(c.text), dialog);
      const int id = c.id;
      // Qt makes push buttons in a dialog auto-default, and Enter would press the focused one.
      // With that off, Enter goes to the button flagged CtlDefault.
      button->setAutoDefault(false);
      if (c.flags & CtlDefault) button->setDefault(true);
      QObject::connect(button, &QPushButton::clicked, dialog, [dialog, id] {
        // Cancel ends with the same code as closing the window, QDialog::Rejected; another button
        // ends with its own id, which Execute returns.
        if (id == DialogCancel)
          dialog->reject();
        else
          dialog->done(id);
      });
      widget = button;
      break;
    }
    case ControlKind::Icon: {
      // The application's own icon, at the icon's size; nothing when the application has
      // none.
      auto* label = new QLabel(dialog);
      const QIcon icon = QApplication::windowIcon();
      const QList<QSize> sizes = icon.availableSizes();
      if (!sizes.isEmpty()) {
        label->setPixmap(icon.pixmap(sizes.front()));
        // Only the size is replaced; the position from the resource stays.
        geometry.setSize(sizes.front());
      }
      label->setAlignment(Qt::AlignCenter);
      widget = label;
      break;
    }
  }
  return widget;
}

}  // namespace

TransferDialog::TransferDialog(DialogResource resource) : resource_(std::move(resource)) {}

TransferDialog::~TransferDialog() = default;

void TransferDialog::SetCaption(std::string_view caption) {
  captionOverride_ = std::string(caption);
  // A flag of its own lets an empty caption override the resource's. Build reads both, so a dialog
  // already built keeps its title.
  hasCaptionOverride_ = true;
}

std::size_t TransferDialog::TransferSize() const {
  std::size_t size = 0;
  for (const ControlResource& c : resource_.controls) size += TransferSizeOf(c);
  return size;
}

void TransferDialog::Build(QWidget* parent) {
  auto* dialog = new QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  dialog->setWindowTitle(Windows1252ToQString(hasCaptionOverride_ ? captionOverride_ : resource_.caption));
  const QFont font = DialogFont(resource_);
  dialog->setFont(font);
  const DialogBaseUnits du = BaseUnitsOf(font);
  dialog->setFixedSize(du.X(resource_.width), du.Y(resource_.height));
  built_ = std::make_unique<Built>();

  QButtonGroup* group = nullptr;
  QLabel* pendingBuddy = nullptr;
  std::vector<QWidget*> frames;
  for (const ControlResource& c : resource_.controls) {
    QRect geometry(du.X(c.x), du.Y(c.y), du.X(c.cx), du.Y(c.cy));
    QWidget* widget =
        MakeControl(c, dialog, geometry, group, built_->groupOf, pendingBuddy, frames);
    // The buddy is the first later control that is not Static, so plain labels in between are
    // passed over.
    if (pendingBuddy && widget != pendingBuddy && c.kind != ControlKind::Static) {
      pendingBuddy->setBuddy(widget);
      pendingBuddy = nullptr;
    }
    widget->setGeometry(geometry);
    if (c.flags & CtlDisabled) widget->setEnabled(false);
    // When an id is repeated, the last control with it is the one found by id.
    built_->controls[c.id] = widget;
  }
  // Frames stay behind the controls they surround.
  for (QWidget* frame : frames) frame->lower();
  dialog_ = dialog;
}

// The buffer must hold at least TransferSize() bytes, since subspan does not check its range;
// Execute tests this before calling.
void TransferDialog::TransferIn(std::span<const std::uint8_t> transfer) {
  std::size_t offset = 0;
  for (const ControlResource& c : resource_.controls) {
    const std::size_t size = TransferSizeOf(c);
    if (size == 0) continue;
    const auto field = transfer.subspan(offset, size);
    offset += size;
    if (c.kind == ControlKind::Edit) {
      // The scan stops at the terminator or at the last byte: a 4-byte field filled with "ABCD"
      // gives "ABC".
      std::size_t length = 0;
      while (length + 1 < field.size() && field[length] != 0) ++length;
      static_cast<QLineEdit*>(Control(c.id))
          ->setText(Windows1252ToQString(std::string_view(reinterpret_cast<const char*>(field.data()), length)));
    } else if (c.kind == ControlKind::AutoRadio) {
      // The state is two bytes, low byte first, and only bit 0 counts: 3 checks the button, 2 does
      // not. Clear states need no action because new radio buttons start unchecked; if two in a
      // group are set, the later one wins.
      const unsigned state = field[0] | (field[1] << 8);
      if (state & 1) SetChecked(c.id, true);
    }
  }
}

void TransferDialog::TransferOut(std::span<std::uint8_t> transfer) const {
  std::size_t offset = 0;
  for (const ControlResource& c : resource_.controls) {
    const std::size_t size = TransferSizeOf(c);
    if (size == 0) continue;
    auto field = transfer.subspan(offset, size);
    offset += size;
    if (c.kind == ControlKind::Edit) {
      // Text and terminator; the bytes after the terminator are left as they were.
      const std::string text = ControlText(c.id);
      // Fields of size 0 were skipped above, so size - 1 cannot wrap and there is room for the
      // terminator.
      const std::size_t length = std::min(text.size(), size - 1);
      std::copy_n(text.begin(), length, field.begin());
      field[length] = 0;
    } else if (c.kind == ControlKind::AutoRadio) {
      field[0] = IsChecked(c.id) ? 1 : 0;
      field[1] = 0;
    }
  }
}

int TransferDialog::Execute(QWidget* parent, std::span<std::uint8_t> transfer) {
  // With too short a buffer no dialog is built and the buffer stays untouched; the caller sees the
  // same result as a Cancel.
  if (transfer.size() < TransferSize()) return DialogCancel;
  Build(parent);
  TransferIn(transfer);

  int result = DialogCancel;
  if (ModalScript* script = CurrentModalScript()) {
    // The script's return value decides the result, even if it pressed buttons through
    // PressButton.
    result = script->RunDialog(*this);
  } else {
    const QSize size = dialog_->size();
    QPoint centre;
    if (parent)
      centre = parent->mapToGlobal(parent->rect().center());
    else if (QScreen* screen = QApplication::primaryScreen())
      centre = screen->availableGeometry().center();
    // The corner is half the size up and left of the centre: a dialog of 400 by 300 around (960,
    // 540) goes to (760, 390).
    dialog_->move(centre - QPoint(size.width() / 2, size.height() / 2));
    const int code = dialog_->exec();
    result = code == QDialog::Rejected ? DialogCancel : code;
  }
  // Only OK writes the buffer; any other button id is returned with the buffer unchanged. This has
  // to come before the delete, because it reads the widgets.
  if (result == DialogOk) TransferOut(transfer);

  // Deleting the dialog deletes its controls, so the tables pointing at them are dropped as well.
  // After that Control returns null and Caption an empty string.
  delete dialog_;
  dialog_ = nullptr;
  built_.reset();
  return result;
}

// --- Control access ------------------------------------------------------------------------

QWidget* TransferDialog::Control(int id) const {
  if (!built_) return nullptr;
  auto it = built_->controls.find(id);
  return it == built_->controls.end() ? nullptr : it->second;
}

std::string TransferDialog::Caption() const {
  return dialog_ ? QStringToWindows1252(dialog_->windowTitle()) : std::string();
}

// An unknown id gives a null widget, which each cast passes on as null, so the result is empty.
// Button texts keep their mnemonic ampersands.
std::string TransferDialog::ControlText(int id) const {
  QWidget* w = Control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return QStringToWindows1252(edit->text());
  if (auto* label = qobject_cast<QLabel*>(w)) return QStringToWindows1252(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return QStringToWindows1252(button->text());
  if (auto* box = qobject_cast<QGroupBox*>(w)) return QStringToWindows1252(box->title());
  return {};
}

bool TransferDialog::SetControlText(int id, std::string_view text) {
  auto* edit = qobject_cast<QLineEdit*>(Control(id));
  if (!edit) return false;
  edit->setText(Windows1252ToQString(text));
  return true;
}

bool TransferDialog::TypeText(int id, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(Control(id));
  if (!edit) return false;
  edit->clear();
  bool all = true;
  // Each character goes in through insert, which applies the length limit and the validator, and a
  // refused one leaves the text as it was. Typing "ABCD" into a field of transfer size 4 leaves
  // "ABC" and returns false. Stepping by code point keeps surrogate pairs whole.
  for (char32_t ch : text.toUcs4()) {
    const QString before = edit->text();
    edit->insert(QString::fromUcs4(&ch, 1));
    if (edit->text() == before) all = false;
  }
  return all;
}

bool TransferDialog::IsChecked(int id) const {
  auto* radio = qobject_cast<QAbstractButton*>(Control(id));
  return radio && radio->isChecked();
}

void TransferDialog::SetChecked(int id, bool checked) {
  auto* radio = qobject_cast<QRadioButton*>(Control(id));
  if (!radio) return;
  // built_ is set here, since Control found a widget.
  QButtonGroup* group = built_->groupOf.count(id) ? built_->groupOf[id] : nullptr;
  // An exclusive group refuses to uncheck its checked button.
  if (group && !checked) group->setExclusive(false);
  radio->setChecked(checked);
  // Exclusive again, so that the next button checked clears the others; until then the group may
  // have none checked.
  if (group && !checked) group->setExclusive(true);
}

bool TransferDialog::IsControlEnabled(int id) const {
  QWidget* w = Control(id);
  return w && w->isEnabled();
}

void TransferDialog::PressButton(int id) {
  // click() runs the handler connected in MakeControl, and does nothing on a disabled button.
  if (auto* button = qobject_cast<QPushButton*>(Control(id))) button->click();
}

}  // namespace tamblin::gui
