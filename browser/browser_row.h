// One buffered row of a browser, the browser's status codes, and the row comparisons and
// copies the page operations are built from.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/types.h"
#include "index/key.h"

namespace tamblin {

// Every data-side operation answers one of these. 2..4 are the ErrorClass of the engine call
// that failed; EngineError keeps the engine's own code for the owner to show.
using BrowserStatus = std::uint16_t;
inline constexpr BrowserStatus BrowseOk = 0;
inline constexpr BrowserStatus BrowseNothing = 1;   // end reached, out of range, rejected, deleted
inline constexpr BrowserStatus BrowseLocked = 2;    // a lock conflict outlasted every retry
inline constexpr BrowserStatus BrowseUndone = 3;    // a save-mode operation failed and was undone
inline constexpr BrowserStatus BrowseFailed = 4;    // any other engine error
inline constexpr BrowserStatus BrowseNotReady = 5;  // window level: no data object, not ready

inline constexpr int MaxRowText = 128;
inline constexpr int MaxLinesPerRow = 8;
inline constexpr RecordRef LargestRef = 0x7FFFFFFF;

// A length byte and up to 128 characters of row text.
struct RowLine {
  std::uint8_t Length = 0;
  char Text[MaxRowText] = {};

  std::string_view View() const { return std::string_view(Text, Length); }
  // Takes at most the first 128 characters.
  void Assign(std::string_view text);
  bool Empty() const { return Length == 0; }
  friend bool operator==(const RowLine& a, const RowLine& b) { return a.View() == b.View(); }
};

// The entry a row shows and its text. The text lines are stored right behind the row in the
// same block, so a row's size grows with the lines allocated for it; Lines points at them.
// ReadStatus values: the record was read; it could not be (locked or gone); and the highest of
// the values an owner sets to have the row's text built from its key alone, without a read.
constexpr std::int16_t RowRead = 0;
constexpr std::int16_t RowUnreadable = -1;
constexpr std::int16_t RowFromKeyOnly = -10;

struct BrowserRow {
  KeyString Key;           // empty in an empty row
  RecordRef Ref = 0;       // 0 marks an empty row
  std::int16_t ReadStatus = RowRead;  // RowRead, RowUnreadable, or RowFromKeyOnly or less
  bool Changed = false;    // the text built last differs from the text held before
  bool TextFresh = false;  // the text was built during the current operation
  RowLine* Lines = nullptr;  // lines 1..n are Lines[0..n-1]

  RowLine& Line(int i) { return Lines[i - 1]; }
  const RowLine& Line(int i) const { return Lines[i - 1]; }
};

// A row held by an operation itself, with room for the most lines a row can have.
class WorkRow {
 public:
  WorkRow() { row_.Lines = lines_; }
  WorkRow(const WorkRow&) = delete;
  WorkRow& operator=(const WorkRow&) = delete;
  BrowserRow& operator*() { return row_; }
  BrowserRow* operator->() { return &row_; }

 private:
  BrowserRow row_;
  RowLine lines_[MaxLinesPerRow];
};

// True when any of lines 1..lines differs between the two rows.
bool LinesDiffer(const BrowserRow& a, const BrowserRow& b, int lines);
// Copies the whole row: key, reference, status, flags and lines 1..lines.
void CopyRow(BrowserRow& to, const BrowserRow& from, int lines);
// Empties lines 1..lines and clears Changed and TextFresh.
void ClearRowText(BrowserRow& row, int lines);
// Empties the entry: key, reference and read status.
void ClearRowEntry(BrowserRow& row);

}  // namespace tamblin
