/*
 * Shows one index of an open Fileblock as a list of text rows, with a footer and a detail pane
 * that follow the current row. Start connects the browser to the Fileblock and SwitchIndex then
 * sets everything that depends on the index: key length, entry count, title, header and position.
 * Two record buffers are kept apart: record_ is the one the browser reads rows into, current_ is
 * filled on demand for the detail pane and the clipboard. Footer and detail text are renewed when
 * the current row is painted, so an error only has to be noted and the rows invalidated.
 */
#include "tools/fbview/fileblock_view.h"

#include <cstdio>

#include "engine/fileblock.h"
#include "engine/call_guard.h"
#include "platform/clock.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/input_codes.h"
#include "platform/gui/message_box.h"
#include "platform/gui/text_pane.h"
#include "tamblin.h"
#include "tools/fbview/record_text.h"
#include "tools/fbview/viewed_fileblock.h"

namespace tamblin::viewer {

namespace {

constexpr int RefWidth = 10;
constexpr std::uint16_t RowCapacity = 200;
// The largest value of the 16-bit scale and position that ApproxRelativePosition works with.
constexpr std::uint16_t MaxScale = 65535;

// Only lengthens: a text already wider than the column is returned whole and pushes the rest to
// the right.
std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// a-z and the accented small letters of the code page in upper case.
std::string AnsiUpper(std::string text) {
  for (char& c : text) {
    auto b = static_cast<std::uint8_t>(c);
    // Capitals lie 32 below their small letters, as 0xE9 and 0xC9 do. 0xF7 is left out because it
    // is the division sign, and 0xFF because its capital is not 32 below it.
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) c = static_cast<char>(b - 32);
  }
  return text;
}

}  // namespace

// The Fileblock must already be open, since its handle is read here. Both buffers are sized from
// recordLength_, which therefore has to stay declared before them.
FileblockView::FileblockView(ViewedFileblock& fileblock)
    : BrowserWindow(fileblock.Name()), fileblock_(fileblock),
      recordLength_(fileblock.Handle()->RecordLength()),
      record_(static_cast<std::size_t>(recordLength_) + 4, 0),
      current_(static_cast<std::size_t>(recordLength_), 0) {}

// The browser is given the address of record_'s bytes, so that vector must not be resized
// afterwards.
bool FileblockView::Start(::tamblin::KeyNumber k) {
  BrowserData* data = BrowserData::Create(true, fileblock_.Handle(), 1, RowCapacity, k, KeyString(),
                                          KeyString(), record_.data(), false);
  if (data == nullptr) return false;
  index_ = 0;
  if (!Connect(data, " ", " ")) return false;
  SwitchIndex(k);
  return true;
}

// An index outside 1..IndexCount, or a view not yet connected, leaves everything as it is.
// keyLength_ must be set before HeaderText uses it, and Data->KeyNumber before GoToKey searches.
void FileblockView::SwitchIndex(::tamblin::KeyNumber k) {
  if (Data == nullptr || k < 1 || k > fileblock_.Handle()->IndexCount) return;
  index_ = k;
  keyLength_ = fileblock_.Handle()->Section(k).KeyLength;
  {
    KeepStatus keep;
    keys_ = UsedKeys(fileblock_.Handle(), k);
  }
  SetTitle(fileblock_.Name() + " - index " + std::to_string(k) +
           (fileblock_.OnCopy() ? " (not closed cleanly: shown from a copy)" : ""));
  SetHeader(HeaderText());
  // A prefix begun in the old index must not be continued in the new one.
  typeAhead_.Reset();
  Data->KeyNumber = k;
  ScrollHome();
  GoToKey(KeyString(), 0);
  if (IndexShown) IndexShown(k);
}

// Uses the same widths as BuildRowText, and the two must change together. With key length 5 the
// key starts at column 12, the hex at 19 and the record at 31, counted from 0.
std::string FileblockView::HeaderText() const {
  std::string text = Pad("Ref", RefWidth) + "  " + Pad("Key", static_cast<std::size_t>(keyLength_)) +
                     "  " + Pad("Key (hex)", static_cast<std::size_t>(2 * keyLength_)) + "  Record";
  return Pad(text, BrowserTextColumns);
}

// Expects record_ to hold this row's record when ReadStatus is 0. Otherwise the reference and key
// are still shown, with a note in place of the record.
BrowserStatus FileblockView::BuildRowText(BrowserRow& row) {
  char ref[16];
  std::snprintf(ref, sizeof ref, "%*d", RefWidth, row.Ref);
  std::string text = std::string(ref) + "  " +
                     Pad(ShownText(row.Key.Text, row.Key.Length), static_cast<std::size_t>(keyLength_)) +
                     "  " +
                     Pad(HexText(row.Key.Text, row.Key.Length), static_cast<std::size_t>(2 * keyLength_)) +
                     "  ";
  if (row.ReadStatus == 0) {
    // The record without its leading free link and without the zero bytes that pad it.
    std::size_t shown = recordLength_ > 4 ? static_cast<std::size_t>(recordLength_ - 4) : 0;
    while (shown > 0 && record_[4 + shown - 1] == 0) --shown;
    // A 40-byte record with "Smith" after the link and zeros behind it shows just those 5
    // characters. Zero bytes between others stay and appear as dots.
    text += ShownText(record_.data() + 4, shown);
  } else {
    text += "(record not readable)";
  }
  row.Line(1).Assign(Pad(text, BrowserTextColumns));
  return BrowseOk;
}

// Relies on the status codes being ordered, with those below BrowseLocked harmless. The engine's
// code and message are taken at once, before another engine call can replace them.
void FileblockView::ReportError(BrowserStatus code) {
  if (code < BrowseLocked) return;  // "nothing there" is no error in a list
  LastError = code;
  LastEngineError = EngineError;
  ErrorLine = fileblock_.DescribeFailure();
  std::fprintf(stderr, "fbview: %s\n", ErrorLine.c_str());
  InvalidateRows();  // the footer and the detail pane say it
}

// The error is shown only while the browser's status is bad; ErrorLine itself stays set, but a
// later success brings the position back.
std::string FileblockView::FooterText() {
  if (Data != nullptr && !Data->StatusOk && !ErrorLine.empty()) return "Error: " + ErrorLine;
  std::string where;
  RecordRef ref = Data != nullptr ? Data->CurrentRef() : 0;
  if (keys_ == 0) {
    where = "no entries";
  } else if (ref == 0) {
    where = std::to_string(keys_) + " entries";
  } else {
    // The engine's estimate on a scale of at most 65535 steps, turned into an entry number.
    KeepStatus keep;
    auto scale = static_cast<std::uint16_t>(keys_ < MaxScale ? keys_ : MaxScale);
    std::uint16_t position = 0;
    ApproxRelativePosition(fileblock_.Handle(), index_, position, scale, Data->CurrentKey(), ref);
    // Below 65535 entries the scale equals the count and n is the position itself. With 200000
    // entries, position 32768 gives (32768 * 200000 + 32767) / 65535 = 100002; the product needs
    // 64 bits. The scale is not 0, as an empty index was handled above.
    std::int64_t n = EngineOk ? (std::int64_t{position} * keys_ + scale / 2) / scale : 0;
    // The position is an estimate, and a failed call yields 0, so the number is held within
    // 1..keys_.
    if (n < 1) n = 1;
    if (n > keys_) n = keys_;
    where = "entry ~" + std::to_string(n) + " of " + std::to_string(keys_);
  }
  return where + " in index " + std::to_string(index_) + " of " +
         std::to_string(fileblock_.Handle()->IndexCount) + " (key length " + std::to_string(keyLength_) +
         "), record length " + std::to_string(recordLength_) + ", read-only";
}

// Reads into current_ so that the row being built in record_ is not overwritten. The result is
// evaluated before keep goes out of scope.
bool FileblockView::ReadCurrent(RecordRef ref) {
  KeepStatus keep(KeepStatus::Cleared);
  GetRecord(fileblock_.Handle(), ref, current_.data());
  return EngineOk;
}

std::string FileblockView::DetailText() {
  std::string text;
  if (Data != nullptr && !Data->StatusOk && !ErrorLine.empty()) text = "Error: " + ErrorLine + "\n\n";
  RecordRef ref = Data != nullptr ? Data->CurrentRef() : 0;
  if (ref == 0) return text + (keys_ == 0 ? "The index is empty." : "No current entry.");
  KeyString key = Data->CurrentKey();
  text += "Record " + std::to_string(ref) + ", " + std::to_string(recordLength_) + " bytes; key \"" +
          ShownText(key.Text, key.Length) + "\" (hex " + HexText(key.Text, key.Length) + ")\n";
  if (!ReadCurrent(ref)) {
    KeepStatus keep;
    return text + "The record cannot be read: " + fileblock_.DescribeFailure() + "\n";
  }
  return text + RecordDump(current_.data(), current_.size());
}

// The new footer is set before the base class paints, because painting row 1 paints the footer
// too; for another row it is painted separately afterwards. The comparison uses only the first
// BrowserTextColumns characters, so that a longer text does not count as changed on each paint.
void FileblockView::PaintRow(int row, gui::DeviceContext* dc, bool selected) {
  bool footerChanged = false;
  if (selected && Data != nullptr && row == Data->CurrentRow) {
    std::string footer = FooterText();
    footerChanged = footer.substr(0, BrowserTextColumns) != Footer;
    if (footerChanged) SetFooter(footer);
    if (DetailPane != nullptr) DetailPane->SetText(DetailText());
  }
  BrowserWindow::PaintRow(row, dc, selected);
  if (footerChanged && row != 1) PaintFooterLine();
}

void FileblockView::PaintFooterLine() {
  gui::DeviceContext dc(*this);
  gui::Rect text;
  GetTextRect(text);
  dc.IntersectClipRect(text);
  if (!Font.IsNull()) dc.SelectFont(Font);
  gui::Color color = 0;
  gui::Color background = 0;
  GetHeaderColors(color, background, false);
  dc.SetTextColor(color);
  dc.SetBkColor(background);
  PaintFooter(dc, Footer);
}

bool FileblockView::HandleChar(std::uint8_t code) {
  // '+' reloads unless it continues a prefix; control characters are no part of a key.
  std::int32_t now = platform::CurrentClock().TimeOfDayMs();
  if (code < 0x20 || (code == '+' && !typeAhead_.Continues(now))) return false;
  const std::string& prefix = typeAhead_.Type(static_cast<char>(code), now);
  GoToKey(KeyString(prefix), 0);
  // Keys are often stored in upper case: a prefix typed in lower case that no key starts
  // with is looked for in upper case too.
  std::string upper = AnsiUpper(prefix);
  // Typing "sm" over keys such as "SMITH" finds no entry starting with "sm", so "SM" is searched
  // for next. If that fails too, the list stays where the second search left it.
  if (upper != prefix && Data != nullptr && Data->CurrentKey().View().substr(0, prefix.size()) != prefix)
    GoToKey(KeyString(upper), 0);
  return true;
}

std::string FileblockView::CopyCurrentRow() {
  if (!IsReady() || Data->CurrentRef() == 0) return {};
  RecordRef ref = Data->CurrentRef();
  bool read = ReadCurrent(ref);
  // When the record cannot be read, the reference and key are still copied and the record field is
  // left empty.
  std::string line = CopyLine(ref, Data->CurrentKey(), read ? current_.data() : nullptr, current_.size());
  gui::SetClipboardText(line);
  return line;
}

void FileblockView::AskForKey() {
  if (!IsReady()) return;
  KeyRequest request = lastRequest_;
  // The qualifier is needed: without it the name would mean this member function. The box works on
  // a copy, so cancelling keeps the last request.
  if (!viewer::AskForKey(this, request)) return;
  // Stored before the key is converted, so mistyped hex is offered again for correction.
  lastRequest_ = request;
  std::optional<KeyString> key = KeyFromInput(request.Typed, request.Hex);
  if (!key) {
    gui::MessageBox(this, "\"" + request.Typed + "\" is no key in hex: two digits 0-9 or A-F a byte, at most 30 bytes.",
                    "Go to Key", gui::MbOk | gui::MbIconExclamation);
    return;
  }
  typeAhead_.Reset();
  GoToKey(*key, 0);
}

void FileblockView::OnKeyDown(int virtualKey) {
  if (CtrlDown && virtualKey == 'C') CopyCurrentRow();
  if (CtrlDown && virtualKey == 'F') {
    CtrlDown = false;  // the box takes the key-up of Ctrl
    AskForKey();
    return;
  }
  BrowserWindow::OnKeyDown(virtualKey);
}

void FileblockView::OnSysCommand(unsigned command) {
  // The list is all there is to see: closing it ends the program, which then closes the
  // window with the frame.
  if (command == gui::ScClose && Closed) {
    Closed();
    return;
  }
  BrowserWindow::OnSysCommand(command);
}

}  // namespace tamblin::viewer
