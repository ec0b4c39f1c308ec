// The browse and thumb operations of the script language. Each page operation answers with
// the page it leaves, so that a script sees every row, empty ones included, and the status
// of the operation itself rather than of the status-keeping layer above it.
#include "tools/script_browse.h"

#include <algorithm>
#include <new>

#include "tools/hex.h"
#include "tools/script.h"
#include "tools/script_fields.h"

namespace tamblin::tool {

// ---- The browser ----

std::unique_ptr<ScriptBrowser> ScriptBrowser::Make(Fileblock fb, KeyNumber k, std::uint16_t rows,
                                                   const KeyString& low, const KeyString& high,
                                                   std::int32_t reject,
                                                   std::int32_t recordLength) {
  // The constructor is private, which rules out std::make_unique; the nothrow form turns a failed
  // allocation of the object into the null that callers answer with NoRoomLine.
  std::unique_ptr<ScriptBrowser> browser(new (std::nothrow) ScriptBrowser);
  if (!browser) return nullptr;
  // Record reads look at the 4-byte FreeLink at least.
  browser->record_.assign(static_cast<std::size_t>(std::max<std::int32_t>(recordLength, 4)), 0);
  browser->reject_ = reject;
  // The data object receives a raw pointer into record_, so the buffer is sized before this call
  // and must not be resized while data_ lives.
  browser->data_ = BrowserData::Create(false, fb, 1, rows, k, low, high,
                                       browser->record_.data(), false);
  if (browser->data_ == nullptr) return nullptr;
  // Gives the data object its way back to this owner and the overrides below. The browser stays at
  // one heap address under its unique_ptr, so the pointer remains good when ownership moves to
  // browser_.
  browser->data_->Window = browser.get();
  return browser;
}

ScriptBrowser::~ScriptBrowser() {
  // The data object is deleted in the destructor's body, while record_ and the overrides still
  // exist; once the base destructor runs, a virtual call would no longer reach this class. data_
  // is cleared first, and DataDisposed clearing it again does no harm.
  BrowserData* data = data_;
  data_ = nullptr;
  delete data;  // detaches itself through DataDisposed
}

// Keeps the destructor from deleting a data object that went first. Data() and PageLine
// dereference data_ unchecked, so neither may be used after this.
void ScriptBrowser::DataDisposed(BrowserData&) { data_ = nullptr; }

BrowserStatus ScriptBrowser::BuildRowText(BrowserRow& row) {
  row.Line(1).Assign(row.Key.View());
  return BrowseOk;
}

BrowserStatus ScriptBrowser::FilterRecord(BrowserRow& row, bool& accept) {
  // With reject_ 3, references 3, 6 and 9 are turned away. Zero or a negative number accepts every
  // entry, and testing it first also avoids a remainder by zero. A rejected entry is no failure,
  // hence BrowseOk either way.
  accept = !(reject_ > 0 && row.Ref % reject_ == 0);
  return BrowseOk;
}

// For an unscrolled page of two rows, the first current, with reference 7 and key "A", then
// reference 0 and an empty key, both read with status 0, the line is "ok 1 2 0 7:41:0 0:-:0". The
// rows follow a failing status too, so a script still sees what the operation left.
std::string ScriptBrowser::PageLine(BrowserStatus status, std::uint16_t scrolled) const {
  const BrowserData& d = *data_;
  std::string line = status == BrowseOk ? "ok" : "status " + std::to_string(status);
  line += " " + std::to_string(d.CurrentRow) + " " + std::to_string(d.PageRows) + " " +
          std::to_string(scrolled);
  // Rows count from 1 to PageRows, not from 0.
  for (int i = 1; i <= d.PageRows; ++i) {
    const BrowserRow& row = d.Row(i);
    line += " " + std::to_string(row.Ref) + ":" + (row.Key.Empty() ? "-" : ToHex(row.Key.View())) +
            ":" + std::to_string(row.ReadStatus);
  }
  return line;
}

// ---- Registration ----

std::vector<ScriptRunner::Operation> ScriptRunner::WithBrowseOperations(
    std::vector<Operation> table) {
  // Operations() calls this while building its static table, so a new browse operation needs an
  // entry here besides its handler. RunLine takes the first entry whose name matches exactly, case
  // included.
  const Operation browse[] = {
      {"ThumbPosition", "ThumbPosition K RANGE REF HEXKEY", 4, 4, &ScriptRunner::DoThumbPosition},
      {"KeyForThumb", "KeyForThumb K POS RANGE", 3, 3, &ScriptRunner::DoKeyForThumb},
      {"BrowseOpen", "BrowseOpen K ROWS [LOW HIGH [REJECT]]", 2, 5, &ScriptRunner::DoBrowseOpen},
      {"BrowseClose", "BrowseClose", 0, 0, &ScriptRunner::DoBrowseClose},
      {"BrowseFirst", "BrowseFirst", 0, 0, &ScriptRunner::DoBrowseFirst},
      {"BrowseLast", "BrowseLast", 0, 0, &ScriptRunner::DoBrowseLast},
      {"BrowseResync", "BrowseResync", 0, 0, &ScriptRunner::DoBrowseResync},
      {"BrowseForward", "BrowseForward COUNT MODE", 2, 2, &ScriptRunner::DoBrowseForward},
      {"BrowseBackward", "BrowseBackward COUNT MODE", 2, 2, &ScriptRunner::DoBrowseBackward},
      {"BrowseRefresh", "BrowseRefresh FROM TO", 2, 2, &ScriptRunner::DoBrowseRefresh},
      {"BrowseGrow", "BrowseGrow N", 1, 1, &ScriptRunner::DoBrowseGrow},
      {"BrowseShrink", "BrowseShrink N", 1, 1, &ScriptRunner::DoBrowseShrink},
      {"BrowseGoTo", "BrowseGoTo K HEXKEY REF ROW PAGEROWS", 5, 5, &ScriptRunner::DoBrowseGoTo},
  };
  table.insert(table.end(), std::begin(browse), std::end(browse));
  return table;
}

// Out of line, where the browser's type is complete.
ScriptRunner::ScriptRunner(std::ostream& out, bool shared) : out_(out), shared_(shared) {}
ScriptRunner::~ScriptRunner() = default;

// ---- Thumb operations ----

namespace {

// What a data object that could not be made answers: its rows did not fit the heap.
constexpr std::int16_t NoRoomForRows = 10030;

// Has the same form as an error line from Report, but takes its code from the constant and not
// from EngineError. The "error " prefix makes PrintLine mark the line as failed.
std::string NoRoomLine() {
  return "error " + std::to_string(NoRoomForRows) + " " + ErrorMessage(NoRoomForRows);
}

}  // namespace

void ScriptRunner::DoThumbPosition(const ScriptFields& f) {
  auto k = f.Number<KeyNumber>(0, "K");
  auto range = f.Number<std::uint16_t>(1, "RANGE");
  auto ref = f.Ref(2);
  KeyString key = f.Key(3);
  // A one-row browser that lives only for this call, so the script's own browser_ and its page are
  // left alone.
  auto plain = ScriptBrowser::Make(fb_, k, 1, KeyString(), KeyString(), 0, RecordLength());
  if (!plain) return PrintLine(NoRoomLine());
  std::uint16_t position = 0;
  plain->Data().ThumbPosition(position, range, key, ref);
  // The status comes by way of ReportError, not as a return value. As the browser is new,
  // LastReported cannot hold the status of an earlier operation.
  PrintLine(plain->Data().StatusOk ? "ok " + std::to_string(position)
                                   : "status " + std::to_string(plain->LastReported()));
}

// The index's position stays where the search left it: at either end on the entry found,
// in between wherever it was, since the estimates do not move it.
void ScriptRunner::DoKeyForThumb(const ScriptFields& f) {
  auto k = f.Number<KeyNumber>(0, "K");
  auto position = f.Number<std::uint16_t>(1, "POS");
  auto range = f.Number<std::uint16_t>(2, "RANGE");
  auto plain = ScriptBrowser::Make(fb_, k, 1, KeyString(), KeyString(), 0, RecordLength());
  if (!plain) return PrintLine(NoRoomLine());
  // Both are filled by the call below and printed through Entry, so reference 12 with an empty key
  // answers "ok 12 -".
  KeyString key;
  RecordRef ref = 0;
  plain->Data().KeyForThumb(position, range, key, ref);
  PrintLine(plain->Data().StatusOk ? "ok " + Entry(ref, key)
                                   : "status " + std::to_string(plain->LastReported()));
}

// ---- Browse operations ----

ScriptBrowser& ScriptRunner::OpenBrowser() {
  // Opens nothing; it only insists that BrowseOpen has succeeded. The page handlers call it before
  // converting their fields, so a missing browser is reported ahead of a bad number.
  if (!browser_) throw ScriptSyntaxError{"no browser; BrowseOpen first"};
  return *browser_;
}

void ScriptRunner::CloseBrowser() { browser_.reset(); }

void ScriptRunner::DoBrowseOpen(const ScriptFields& f) {
  // Three fields would be a LOW without its HIGH, which the table's range of 2 to 5 lets through.
  if (f.Count() == 3) throw ScriptSyntaxError{"usage: BrowseOpen K ROWS [LOW HIGH [REJECT]]"};
  auto k = f.Number<KeyNumber>(0, "K");
  auto rows = f.Number<std::uint16_t>(1, "ROWS");
  // Make returns null for zero rows as well, and the answer would then wrongly blame the heap.
  if (rows == 0) throw ScriptSyntaxError{"ROWS must be at least 1"};
  // Bounds left out become empty keys, the same as writing "-". So BrowseOpen 1 5 - - 3 sets a
  // REJECT of 3 without limiting the keys.
  KeyString low = f.Count() >= 4 ? f.Key(2) : KeyString();
  KeyString high = f.Count() >= 4 ? f.Key(3) : KeyString();
  std::int32_t reject = f.Count() == 5 ? f.Number<std::int32_t>(4, "REJECT") : 0;
  // Comes after every conversion, so a syntax error leaves the previous browser usable. From here
  // on it is gone, even if the engine refuses the new one.
  CloseBrowser();
  // The engine judges the Fileblock and the key number before a browser is made over them.
  UsedKeys(fb_, k);
  // The count from UsedKeys is not needed; the call is made for the status it leaves in EngineOk.
  if (!EngineOk) return Report();
  browser_ = ScriptBrowser::Make(fb_, k, rows, low, high, reject, RecordLength());
  if (!browser_) return PrintLine(NoRoomLine());
  Report();
}

void ScriptRunner::DoBrowseClose(const ScriptFields&) {
  // Also answers "ok" when no browser is open, since resetting an empty pointer does nothing.
  CloseBrowser();
  PrintLine("ok");
}

void ScriptRunner::DoBrowseFirst(const ScriptFields&) {
  ScriptBrowser& b = OpenBrowser();
  // The page calls require this flag, but the answer leaves it out: the script gets the whole page
  // anyway and can compare.
  bool changed = false;
  BrowserStatus status = b.Data().FirstPage(changed);
  PrintLine(b.PageLine(status, 0));
}

void ScriptRunner::DoBrowseLast(const ScriptFields&) {
  ScriptBrowser& b = OpenBrowser();
  bool changed = false;
  BrowserStatus status = b.Data().LastPage(changed);
  PrintLine(b.PageLine(status, 0));
}

void ScriptRunner::DoBrowseResync(const ScriptFields&) {
  ScriptBrowser& b = OpenBrowser();
  bool changed = false;
  BrowserStatus status = b.Data().Resync(changed);
  PrintLine(b.PageLine(status, 0));
}

// Serves both directions. COUNT is what the script asks for, while the answer carries what the
// data object put in scrolled. MODE is handed on without a check here, so it is for the data
// object to interpret.
void ScriptRunner::DoBrowseScroll(const ScriptFields& f, bool forward) {
  ScriptBrowser& b = OpenBrowser();
  auto count = f.Number<std::uint16_t>(0, "COUNT");
  auto mode = f.Number<std::uint16_t>(1, "MODE");
  bool changed = false;
  std::uint16_t scrolled = 0;
  BrowserStatus status = forward ? b.Data().ScrollForward(count, scrolled, true, mode, changed)
                                 : b.Data().ScrollBackward(count, scrolled, true, mode, changed);
  PrintLine(b.PageLine(status, scrolled));
}

void ScriptRunner::DoBrowseForward(const ScriptFields& f) { DoBrowseScroll(f, true); }

void ScriptRunner::DoBrowseBackward(const ScriptFields& f) { DoBrowseScroll(f, false); }

void ScriptRunner::DoBrowseRefresh(const ScriptFields& f) {
  ScriptBrowser& b = OpenBrowser();
  auto from = f.Number<std::uint16_t>(0, "FROM");
  auto to = f.Number<std::uint16_t>(1, "TO");
  bool changed = false;
  // FROM and TO go through as given; neither their order nor the page's size is checked here.
  BrowserStatus status = b.Data().RefreshRows(changed, from, to);
  PrintLine(b.PageLine(status, 0));
}

void ScriptRunner::DoBrowseGrow(const ScriptFields& f) {
  ScriptBrowser& b = OpenBrowser();
  // N is converted before GrowPage is entered, so a bad number leaves the page as it was. PageLine
  // runs afterwards and therefore lists the page at its resulting size.
  BrowserStatus status = b.Data().GrowPage(f.Number<std::uint16_t>(0, "N"));
  PrintLine(b.PageLine(status, 0));
}

void ScriptRunner::DoBrowseShrink(const ScriptFields& f) {
  ScriptBrowser& b = OpenBrowser();
  BrowserStatus status = b.Data().ShrinkPage(f.Number<std::uint16_t>(0, "N"));
  PrintLine(b.PageLine(status, 0));
}

// The key comes before the reference here, unlike in AddKey and ThumbPosition.
void ScriptRunner::DoBrowseGoTo(const ScriptFields& f) {
  ScriptBrowser& b = OpenBrowser();
  auto k = f.Number<KeyNumber>(0, "K");
  // Key and not WholeKey: this key only says where to go and is not stored, so an over-long one is
  // cut instead of refused.
  KeyString key = f.Key(1);
  auto ref = f.Ref(2);
  auto row = f.Number<std::uint16_t>(3, "ROW");
  auto pageRows = f.Number<std::uint16_t>(4, "PAGEROWS");
  bool changed = false;
  BrowserStatus status = b.Data().GoTo(k, key, ref, row, pageRows, changed);
  PrintLine(b.PageLine(status, 0));
}

}  // namespace tamblin::tool
