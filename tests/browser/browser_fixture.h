// A Fileblock with one index for the browser tests, a plain view that builds row texts from
// the key and the record, and helpers to add, delete and list entries.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_data.h"
#include "support/test_support.h"

namespace tamblin::test {

constexpr std::int32_t BrowseRecordLength = 24;

// Builds "key|record text", or "****  key" when the record was not read; accepts what
// `reject` does not name; counts the calls the data object makes of it.
class PlainView : public BrowserView {
 public:
  explicit PlainView(const std::uint8_t* recordBuffer) : record_(recordBuffer) {}

  BrowserStatus BuildRowText(BrowserRow& row) override {
    ++builds;
    std::string text = row.ReadStatus != 0
                           ? "****  " + row.Key.Str()
                           : row.Key.Str() + "|" + std::string(reinterpret_cast<const char*>(record_ + 4));
    row.Line(1).Assign(text);
    return BrowseOk;
  }
  BrowserStatus FilterRecord(BrowserRow& row, bool& accept) override {
    ++filtered;
    accept = !(reject && reject(row));
    if (filterCall) return filterCall(row);
    return filterStatus;
  }
  void ReportError(BrowserStatus code) override {
    reported.push_back(code);
    reportedErrors.push_back(EngineError);
  }
  bool ShowsFilterProgress() const override { return progress; }
  void NoteFilterStep(bool rejected) override { steps.push_back(rejected); }
  void EndFilterProgress() override { ++progressEnds; }
  void DataDisposed(BrowserData&) override { ++disposed; }

  std::function<bool(const BrowserRow&)> reject;
  // When set, the filter's status: an owner's filter that calls the engine itself.
  std::function<BrowserStatus(const BrowserRow&)> filterCall;
  BrowserStatus filterStatus = BrowseOk;
  bool progress = false;
  int builds = 0, filtered = 0, progressEnds = 0, disposed = 0;
  std::vector<BrowserStatus> reported;
  std::vector<std::int16_t> reportedErrors;  // EngineError as each report found it
  std::vector<bool> steps;

 private:
  const std::uint8_t* record_;
};

class BrowserTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fb_ = MakeAndOpen("BROWSE", BrowseRecordLength, {10}, {true});
  }
  void TearDown() override {
    data_.reset();
    if (fb_ != nullptr) CloseFileblock(fb_);
    EngineTest::TearDown();
  }

  // Adds a record holding `text` and its key; returns the reference.
  RecordRef Add(const std::string& key, const std::string& text = "") {
    std::vector<std::uint8_t> rec = Record(BrowseRecordLength, text.empty() ? key : text);
    RecordRef ref = 0;
    AddRecord(fb_, ref, rec.data());
    EXPECT_TRUE(EngineOk) << EngineError;
    AddKey(fb_, 1, ref, KeyString(key));
    EXPECT_TRUE(EngineOk) << EngineError;
    return ref;
  }
  // Keys "K001".."Kn" (three digits), each in its own record.
  void AddNumbered(int n, int from = 1) {
    for (int i = from; i < from + n; ++i) Add(Numbered(i));
  }
  static std::string Numbered(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "K%03d", i);
    return text;
  }
  void Remove(const std::string& key, RecordRef ref) {
    DeleteKey(fb_, 1, ref, KeyString(key));
    ASSERT_TRUE(EngineOk) << EngineError;
    DeleteRecord(fb_, ref);
    ASSERT_TRUE(EngineOk) << EngineError;
  }

  // A connected data object of `rows` rows over index 1.
  BrowserData& Browse(int rows, const std::string& low = "", const std::string& high = "") {
    data_.reset(BrowserData::Create(true, fb_, 1, static_cast<std::uint16_t>(rows), 1,
                                    KeyString(low), KeyString(high), record_, false));
    EXPECT_NE(data_, nullptr);
    data_->Window = &view_;
    return *data_;
  }
  // The keys of rows 1..PageRows, "-" for an empty row.
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (int i = 1; i <= data_->PageRows; ++i)
      keys.push_back(data_->Row(i).Ref == 0 ? "-" : data_->Row(i).Key.Str());
    return keys;
  }
  std::vector<std::string> NumberedKeys(int from, int to, int pageRows) const {
    std::vector<std::string> keys;
    for (int i = from; i <= to; ++i) keys.push_back(Numbered(i));
    while (static_cast<int>(keys.size()) < pageRows) keys.push_back("-");
    return keys;
  }

  Fileblock fb_ = nullptr;
  std::uint8_t record_[BrowseRecordLength] = {};
  PlainView view_{record_};
  std::unique_ptr<BrowserData> data_;
};

}  // namespace tamblin::test
