/*
 * Gives a test its own folder, made current so that relative file names land there, and starts it
 * with the engine shut down and both Fileblock pointers null. Message boxes, dialogs and the
 * program's end are routed into fixture members for as long as the test runs. The helpers then
 * drive the window held in `main_`, so Start must come before those that read lists or send
 * commands.
 */
#include "demo_fixture.h"

#include <unistd.h>

#include <cstring>

#include "fileblock/lifecycle.h"
#include "platform/heap_controls.h"

namespace tamblin::test {

namespace fs = std::filesystem;

void DemoTest::SetUp() {
  oldDir_ = fs::current_path();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = fs::temp_directory_path() /
         ("tamblin-demo-" + std::to_string(::getpid()) + "-" + info->name());
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  fs::current_path(dir_);
  platform::ResetHeapModel();
  // An engine left initialised by an earlier test in this process would carry over.
  if (Engine.EngineInitialised) ExitEngine();
  ClearStatus();
  demo::CustomerFileblock = nullptr;
  demo::OrderFileblock = nullptr;
  gui::SetModalScript(&script_);
  demo::SetUserInterface(&ui_);
  demo::SetProgramEnd([this](int code) { ended_ = code; });
}

void DemoTest::TearDown() {
  if (oldDir_.empty()) return;  // skipped before SetUp ran
  // The window goes first, while the hooks it may call still point at live fixture members.
  Stop();
  demo::SetProgramEnd(nullptr);
  demo::SetUserInterface(nullptr);
  gui::SetModalScript(nullptr);
  if (Engine.EngineInitialised) ExitEngine();
  fs::current_path(oldDir_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void DemoTest::Pump() {
  // Handling one event can post others, so several passes are made.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

demo::MainWindow& DemoTest::Start() {
  // Call Stop before a second Start: the new window is built before the assignment destroys the
  // old one.
  main_ = std::make_unique<demo::MainWindow>();
  main_->resize(1000, 700);
  main_->SetupWindow();
  main_->show();
  Pump();
  return *main_;
}

void DemoTest::Stop() {
  main_.reset();
  Pump();
}

void DemoTest::AddCustomer(const std::string& number, const std::string& last) {
  std::memset(&demo::CustomerBuffer, 0, sizeof demo::CustomerBuffer);
  demo::SetField(demo::CustomerBuffer.CustomerNo, number);
  demo::SetField(demo::CustomerBuffer.LastName, last);
  demo::SetField(demo::CustomerBuffer.FirstName, "ANN");
  RecordRef ref = 0;
  KeyString key;
  // A failed assertion leaves this helper but not the calling test, which runs on.
  ASSERT_TRUE(demo::AddCustomer(ref, key)) << EngineError;
}

void DemoTest::AddOrder(const std::string& number, const std::string& product,
                        const std::string& balance) {
  std::memset(&demo::OrderBuffer, 0, sizeof demo::OrderBuffer);
  demo::SetField(demo::OrderBuffer.CustomerNo, number);
  demo::SetField(demo::OrderBuffer.Product, product);
  demo::SetField(demo::OrderBuffer.Amount, "1.00");
  demo::SetField(demo::OrderBuffer.Balance, balance);
  RecordRef ref = 0;
  KeyString key;
  ASSERT_TRUE(demo::AddOrder(ref, key)) << EngineError;
}

namespace {
// Reads down to the first row without a record and trims the padding: with width 5, "111  " gives
// "111".
std::vector<std::string> Rows(BrowserWindow& w, std::size_t width) {
  std::vector<std::string> rows;
  for (int i = 1; i <= w.Data->PageRows; ++i) {
    const BrowserRow& row = w.Data->Row(i);
    if (row.Ref == 0) break;
    std::string text(row.Line(1).View().substr(0, width));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    rows.push_back(text);
  }
  return rows;
}
}  // namespace

std::vector<std::string> DemoTest::CustomerRows() { return Rows(*main_->Customers(), 5); }
std::vector<std::string> DemoTest::OrderRows() { return Rows(*main_->Orders(), 25); }

void DemoTest::ExpectListsFullyPainted() {
  for (BrowserWindow* w : {static_cast<BrowserWindow*>(main_->Orders()),
                           static_cast<BrowserWindow*>(main_->Customers())}) {
    SCOPED_TRACE(w->Title());
    ASSERT_FALSE(w->HasUpdatePending());
    // A deep copy, so the repaint below cannot alter it.
    QImage shown = w->BackingStore().copy();
    w->InvalidateRect(nullptr, true);
    w->UpdateWindow();
    EXPECT_EQ(shown, w->BackingStore());
  }
}

std::string DemoTest::StatusText(int command) {
  // Boxes from earlier steps would spoil the count of exactly one.
  script_.boxes.clear();
  main_->OnCommand(command);
  if (script_.boxes.size() != 1 || script_.boxes[0].Caption != "Status") return "?";
  std::string text = script_.boxes[0].Text;
  script_.boxes.clear();
  return text;
}

}  // namespace tamblin::test
