/*
 * Docks a read-only text box at the bottom of an MDI frame and refills it when its text changes.
 */
#include "platform/gui/text_pane.h"

#include <QDockWidget>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPlainTextEdit>

#include "platform/gui/mdi_frame.h"
#include "platform/gui/windows1252.h"

namespace tamblin::gui {

TextPane::TextPane(MdiFrame& frame, std::string_view title, int lines) {
  auto* dock = new QDockWidget(Windows1252ToQString(title), &frame);
  // Without features the dock cannot be closed, moved or floated.
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  dock->setAllowedAreas(Qt::BottomDockWidgetArea);
  edit_ = new QPlainTextEdit(dock);
  edit_->setReadOnly(true);
  edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  edit_->setFocusPolicy(Qt::ClickFocus);
  QFontMetrics metrics(edit_->font());
  // The font must be set before it is measured. With a line spacing of 15 and a frame of 1, two
  // lines give 15 * 2 + 2 * 1 + 8 = 40 pixels.
  int height = metrics.lineSpacing() * lines + 2 * edit_->frameWidth() + 8;
  edit_->setMinimumHeight(height);
  dock->setWidget(edit_);
  frame.addDockWidget(Qt::BottomDockWidgetArea, dock);
  // The list keeps the rest of the frame; the user may drag the pane taller.
  frame.resizeDocks({dock}, {height}, Qt::Vertical);
}

void TextPane::SetText(std::string_view text) {
  if (text == text_) return;
  // The original bytes are kept so that the next call compares them without converting.
  text_.assign(text);
  edit_->setPlainText(Windows1252ToQString(text));
}

}  // namespace tamblin::gui
