// A read-only pane of monospaced text along the bottom of an MDI frame, below its children,
// wrapping long lines: it scrolls when the text is longer than the pane, and the user can
// select and copy from it.
#pragma once

#include <string>
#include <string_view>

class QPlainTextEdit;

namespace tamblin::gui {

class MdiFrame;

class TextPane {
 public:
  // The pane, titled (Windows-1252), `lines` lines high to start with; the frame owns it.
  TextPane(MdiFrame& frame, std::string_view title, int lines);
  TextPane(const TextPane&) = delete;
  TextPane& operator=(const TextPane&) = delete;

  // Replaces the text (Windows-1252, lines separated by '\n'); the same text again changes
  // nothing, so the reader's scroll position stays.
  void SetText(std::string_view text);
  const std::string& Text() const { return text_; }

 private:
  QPlainTextEdit* edit_;
  std::string text_;
};

}  // namespace tamblin::gui
