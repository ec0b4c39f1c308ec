// Modal dialogs built from a resource description, whose controls take their contents from a
// transfer buffer before the dialog shows and give them back to it when it ends with OK.
//
// The buffer is laid out in control order: each edit control takes its transfer size in
// bytes, a zero-terminated Windows-1252 text, and accepts at most transfer size - 1
// characters, none that the code page cannot hold; each auto radio button takes a 16-bit
// selection state (1 = selected, little-endian). Other controls take nothing.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QDialog;
class QFont;
class QWidget;

namespace tamblin::gui {

enum class ControlKind {
  Static,        // a label
  Edit,          // a one-line edit control
  AutoRadio,     // a radio button; consecutive ones form a group
  GroupBox,      // a titled frame around other controls
  Frame,         // a plain frame or, when thin, a line
  PushButton,    // id 1 ends the dialog with OK, id 2 with Cancel, others with their id
  Icon,          // the application's icon
  CenteredText,  // centred text, lines separated by '\n'
};

enum ControlFlag : unsigned {
  CtlRightAligned = 0x01,  // Static: text aligned right
  CtlDisabled = 0x02,      // shown, not usable (an edit still transfers)
  CtlDefault = 0x04,       // PushButton: the one Enter presses
  CtlGroupStart = 0x08,    // AutoRadio: starts a new group
};

struct ControlResource {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  std::string text;  // Windows-1252, '&' before a mnemonic letter
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  int transferSize = 0;              // Edit: bytes in the transfer buffer
  unsigned flags = 0;
};

struct DialogResource {
  std::string name;
  std::string caption;  // Windows-1252
  int width = 0, height = 0;  // dialog units
  int fontSize = 8;           // points
  std::string fontFace;       // empty or "Helv": the application's font family
  std::vector<ControlResource> controls;
};

enum DialogResult : int { DialogOk = 1, DialogCancel = 2 };

// Pixels per 4 horizontal and 8 vertical dialog units: the average width of the letters and
// the height of the dialog's font.
struct DialogBaseUnits {
  int averageWidth = 0;
  int height = 0;
  int X(int units) const { return (units * averageWidth + 2) / 4; }
  int Y(int units) const { return (units * height + 4) / 8; }
};
DialogBaseUnits BaseUnitsOf(const QFont& font);

class TransferDialog {
 public:
  explicit TransferDialog(DialogResource resource);
  ~TransferDialog();
  TransferDialog(const TransferDialog&) = delete;
  TransferDialog& operator=(const TransferDialog&) = delete;

  const DialogResource& Resource() const { return resource_; }
  // Replaces the resource's caption for the next runs.
  void SetCaption(std::string_view caption);
  // Bytes of transfer buffer the controls take.
  std::size_t TransferSize() const;

  // Transfers the buffer into the controls, runs the dialog modally, centred on the parent
  // (null: the screen), and on OK transfers the controls back. Returns 1 (OK) or 2 (Cancel,
  // Escape, the close button, or a buffer smaller than TransferSize()).
  int Execute(QWidget* parent, std::span<std::uint8_t> transfer);

  // Control access while the dialog runs (for a ModalScript, or a test's timer).
  bool IsOpen() const { return dialog_ != nullptr; }
  QDialog* Dialog() const { return dialog_; }
  QWidget* Control(int id) const;
  std::string Caption() const;
  std::string ControlText(int id) const;
  // Sets an edit's text as a program would (cut to its limit).
  bool SetControlText(int id, std::string_view text);
  // Types into an edit as a user would, after clearing it: characters the code page cannot
  // hold and those beyond the limit are refused. True when every character was taken.
  bool TypeText(int id, const QString& text);
  bool IsChecked(int id) const;
  void SetChecked(int id, bool checked);
  bool IsControlEnabled(int id) const;
  // Ends the dialog as if the push button with that id were pressed.
  void PressButton(int id);

 private:
  struct Built;
  void Build(QWidget* parent);
  void TransferIn(std::span<const std::uint8_t> transfer);
  void TransferOut(std::span<std::uint8_t> transfer) const;

  DialogResource resource_;
  std::string captionOverride_;
  bool hasCaptionOverride_ = false;
  QDialog* dialog_ = nullptr;
  std::unique_ptr<Built> built_;
};

}  // namespace tamblin::gui
