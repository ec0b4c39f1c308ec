// IndexModel over a large index and a small one, offscreen: the rows a view shows at the start,
// the end and the middle against what NextKey and PrevKey give there, and the rows a change
// through the model moves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>

#include <climits>
#include <cstdio>
#include <ostream>
#include <cstring>
#include <string>
#include <vector>

#include <tamblin/qt/index_model.h>

#include "support/test_support.h"

namespace tamblin::cxx {
void PrintTo(const Entry& e, std::ostream* os) { *os << "(" << e.Ref << ", \"" << e.Key.Str() << "\")"; }
}  // namespace tamblin::cxx

namespace tamblin::test {
namespace {

namespace tc = tamblin::cxx;
using tamblin::qt::IndexModel;

// The application for the whole run, never destroyed: destroyed among the statics at exit it
// would outlive parts of Qt it uses.
QApplication& App() {
  static int argc = 1;
  static char name[] = "qt_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A record: its number; index 1 orders by the number, index 2 by its digits reversed.
struct Numbered {
  std::uint32_t N = 0;
  char Name[16] = {};  // a record is at least 18 bytes
};

tc::Key NumberKey(std::uint32_t n, KeyNumber k) {
  char text[16];
  std::snprintf(text, sizeof text, "%08u", n);
  std::string s(text);
  if (k == 2) s.assign(s.rbegin(), s.rend());
  return tc::Key(s);
}

tc::Key KeyOf(std::span<const std::byte> record, KeyNumber k) {
  Numbered r;
  std::memcpy(&r, record.data(), sizeof r);
  return NumberKey(r.N, k);
}

qt::RecordColumns NumberColumn() {
  return {{"Number", "Name"}, [](std::span<const std::byte> record) {
            Numbered r;
            std::memcpy(&r, record.data(), sizeof r);
            return QVariantList{static_cast<qint64>(r.N), QString::fromLatin1(r.Name, qstrnlen(r.Name, 16))};
          }};
}

class IndexModelTest : public EngineTest {
 protected:
  IndexModelTest() : EngineTest(4096) {}

  // A Fileblock of n numbered records, keyed in both indexes; the time to build it is printed.
  tc::Fileblock Build(std::uint32_t n) {
    App();
    QElapsedTimer clock;
    clock.start();
    auto fb = tc::Fileblock::Create("NUMBERS", {sizeof(Numbered), {{8}, {8}}});
    if (!fb) {
      ADD_FAILURE() << fb.Status().ToString();
      std::abort();
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      Numbered r{i};
      auto ref = fb->Add(tc::BytesOf(r));
      if (!ref) {
        ADD_FAILURE() << ref.Status().ToString();
        return std::move(fb).Value();
      }
      for (KeyNumber k = 1; k <= 2; ++k)
        if (tc::Status s = fb->Index(k).Add(NumberKey(i, k), *ref); !s.Ok()) {
          ADD_FAILURE() << s.ToString();
          return std::move(fb).Value();
        }
    }
    std::printf("built %u records with 2 keys each in %lld ms\n", n,
                static_cast<long long>(clock.elapsed()));
    return std::move(fb).Value();
  }

  // The entries from (key, ref) by NextKey (step > 0) or PrevKey on the plain calls.
  static std::vector<tc::Entry> Walk(tc::Fileblock& fb, KeyNumber k, tc::Entry from, int count,
                                     int step) {
    tamblin::Fileblock raw = fb.Raw();
    KeyString key = from.Key.Engine();
    RecordRef ref = from.Ref;
    std::vector<tc::Entry> out;
    if (ref != 0) {
      FindKeyAndRef(raw, k, ref, key, 0);
    } else if (step > 0) {
      SearchKey(raw, k, ref, key);  // the first entry
    } else {
      key = tc::Key(std::string(MaxKeyLen, '\xff')).Engine();
      ref = INT32_MAX;
      FindKeyAndRef(raw, k, ref, key, -1);  // the last entry
    }
    if (!EngineOk) return out;
    out.push_back({ref, tc::Key(key)});
    while (static_cast<int>(out.size()) < count) {
      if (step > 0) NextKey(raw, k, ref, key);
      else PrevKey(raw, k, ref, key);
      if (!EngineOk) break;
      out.push_back({ref, tc::Key(key)});
    }
    return out;
  }

  // The model's rows first..first+count-1 (or backwards, step < 0).
  static std::vector<tc::Entry> Rows(const IndexModel& model, int from, int count, int step) {
    std::vector<tc::Entry> out;
    for (int i = 0; i < count; ++i) out.push_back(model.EntryAt(from + i * step));
    return out;
  }

  static std::string Text(const IndexModel& model, int row, int column) {
    return model.data(model.index(row, column)).toString().toStdString();
  }
};

// A million keys: the first rows, the last rows and the rows round a middle jump are the
// entries NextKey and PrevKey give there; a table view scrolled to the bottom shows the last.
TEST_F(IndexModelTest, LargeIndexStartEndAndMiddle) {
  constexpr int N = 1000000;
  tc::Fileblock fb = Build(N);
  IndexModel model(fb, 1, NumberColumn());
  ASSERT_EQ(model.rowCount(), N);
  ASSERT_EQ(model.columnCount(), 5);

  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Rows(model, 0, 40, 1), Walk(fb, 1, {}, 40, 1));
  std::printf("first page: %lld us\n", static_cast<long long>(clock.nsecsElapsed() / 1000));
  EXPECT_EQ(Text(model, 0, IndexModel::KeyColumn), "00000000");
  EXPECT_EQ(Text(model, 0, IndexModel::KeyHexColumn), "3030303030303030");
  EXPECT_EQ(Text(model, 0, IndexModel::FirstRecordColumn), "0");

  clock.restart();
  EXPECT_EQ(Text(model, N - 1, IndexModel::KeyColumn), "00999999");
  std::printf("jump to the end: %lld us\n", static_cast<long long>(clock.nsecsElapsed() / 1000));
  EXPECT_EQ(Rows(model, N - 1, 40, -1), Walk(fb, 1, {}, 40, -1));

  // The middle: an estimate near N/2, its neighbours exact on either side.
  clock.restart();
  tc::Entry mid = model.EntryAt(N / 2);
  std::printf("jump to the middle: %lld us\n", static_cast<long long>(clock.nsecsElapsed() / 1000));
  ASSERT_NE(mid.Ref, 0);
  long landed = std::stol(mid.Key.Str());
  EXPECT_NEAR(landed, N / 2, N / 50) << "the middle row is far from the middle entry";
  EXPECT_EQ(Rows(model, N / 2, 60, 1), Walk(fb, 1, mid, 60, 1));
  EXPECT_EQ(Rows(model, N / 2, 60, -1), Walk(fb, 1, mid, 60, -1));
  // Scrolling on from the middle a page at a time: the rows run on past the first window
  // without a gap or a repeat.
  std::vector<tc::Entry> scrolled;
  for (int page = 0; page < 20; ++page) {
    auto rows = Rows(model, N / 2 + 30 * page, 30, 1);
    scrolled.insert(scrolled.end(), rows.begin(), rows.end());
  }
  EXPECT_EQ(scrolled, Walk(fb, 1, mid, 600, 1));
  EXPECT_TRUE(model.LastFailure().Ok()) << model.LastFailure().ToString();

  // A table view at the bottom shows the last entry on its last row.
  QTableView view;
  view.resize(500, 400);
  view.setModel(&model);
  view.show();
  view.scrollToBottom();
  QApplication::processEvents();
  QModelIndex bottom = view.indexAt(QPoint(5, view.viewport()->height() - 2));
  ASSERT_TRUE(bottom.isValid());
  EXPECT_EQ(bottom.row(), N - 1);
  EXPECT_EQ(bottom.siblingAtColumn(IndexModel::KeyColumn).data().toString(), "00999999");
}

// Switching the index: rows in the other index's order, from its first entry.
TEST_F(IndexModelTest, SwitchingTheIndex) {
  tc::Fileblock fb = Build(2000);
  IndexModel model(fb, 1, NumberColumn());
  EXPECT_EQ(Text(model, 1, IndexModel::FirstRecordColumn), "1");
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  ASSERT_TRUE(model.SetIndex(2).Ok());
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(model.Index(), 2);
  EXPECT_EQ(Rows(model, 0, 30, 1), Walk(fb, 2, {}, 30, 1));
  EXPECT_EQ(Text(model, 1, IndexModel::FirstRecordColumn), "1000");  // "00000001" reversed
  EXPECT_EQ(Rows(model, 1999, 30, -1), Walk(fb, 2, {}, 30, -1));
  EXPECT_EQ(model.SetIndex(3).Code(), InvalidKeyNumber);
  EXPECT_EQ(model.Index(), 2);
}

// Changes through the model: the view hears of the row inserted, changed or removed where the
// entry lies, the rows stay the index's entries in order, and the other index follows.
TEST_F(IndexModelTest, ChangesThroughTheModel) {
  tc::Fileblock fb = Build(1000);
  IndexModel model(fb, 1, NumberColumn(), KeyOf);
  // A window in the middle; the row's entry is an estimate there, its number n.
  const std::uint32_t n = static_cast<std::uint32_t>(std::stoul(model.EntryAt(500).Key.Str()));
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  auto whole = [&] {
    return Rows(model, 0, model.rowCount(), 1) == Walk(fb, 1, {}, model.rowCount(), 1);
  };

  ASSERT_TRUE(model.Delete(500).Ok());
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 500);
  EXPECT_EQ(model.rowCount(), 999);
  EXPECT_EQ(model.EntryAt(500).Key, NumberKey(n + 1, 1));
  EXPECT_FALSE(fb.Index(2).Find(NumberKey(n, 2)).Ok()) << "the other index kept the key";

  Numbered again{n, "again"};
  auto ref = model.Add(tc::BytesOf(again));
  ASSERT_TRUE(ref.Ok()) << ref.Status().ToString();
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 500);
  EXPECT_EQ(model.rowCount(), 1000);
  EXPECT_EQ(model.EntryAt(500), (tc::Entry{*ref, NumberKey(n, 1)}));
  EXPECT_EQ(Text(model, 500, IndexModel::FirstRecordColumn + 1), "again");
  EXPECT_TRUE(fb.Index(2).Find(NumberKey(n, 2)).Ok()) << "the other index lacks the key";

  // An update that keeps the key changes its row in place; one that changes it moves the row.
  changed.clear();
  Numbered renamed{n, "renamed"};
  tc::Status updated = model.Update(500, tc::BytesOf(renamed));
  ASSERT_TRUE(updated.Ok()) << updated.ToString() << " code " << int(updated.Code());
  ASSERT_GE(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 500);
  EXPECT_EQ(Text(model, 500, IndexModel::FirstRecordColumn + 1), "renamed");
  Numbered moved{5000, "moved"};
  ASSERT_TRUE(model.Update(500, tc::BytesOf(moved)).Ok());
  EXPECT_EQ(removed.count(), 2);
  EXPECT_EQ(model.EntryAt(500).Key, NumberKey(n + 1, 1));
  EXPECT_EQ(Text(model, 999, IndexModel::KeyColumn), "00005000");
  EXPECT_TRUE(whole());
  EXPECT_TRUE(fb.Index(2).Find(NumberKey(5000, 2)).Ok());
  EXPECT_FALSE(fb.Index(2).Find(NumberKey(n, 2)).Ok());

  // A duplicate is refused and leaves nothing behind: no record, no key, no row.
  auto records = fb.RecordCount();
  Numbered dup{7};
  EXPECT_EQ(model.Add(tc::BytesOf(dup)).Status().Code(), DuplicateKey);
  EXPECT_EQ(model.rowCount(), 1000);
  EXPECT_EQ(*fb.RecordCount(), *records);
  EXPECT_TRUE(whole());

  // A key refused in the second index: the first index's key and the record go again (Add), or
  // the first index keeps the old key and the record its old image (Update).
  auto clashing = [](std::span<const std::byte> record, KeyNumber k) {
    tc::Key key = KeyOf(record, k);
    return k == 2 && key == NumberKey(6000, 2) ? NumberKey(3, 2) : key;
  };
  IndexModel other(fb, 1, NumberColumn(), clashing);
  Numbered clash{6000};
  EXPECT_EQ(other.Add(tc::BytesOf(clash)).Status().Code(), DuplicateKey);
  EXPECT_EQ(*fb.RecordCount(), *records);
  EXPECT_FALSE(fb.Index(1).Find(NumberKey(6000, 1)).Ok());
  tc::Entry last = other.EntryAt(999);
  EXPECT_EQ(other.Update(999, tc::BytesOf(clash)).Code(), DuplicateKey);
  EXPECT_EQ(fb.Index(1).Find(NumberKey(5000, 1)).ValueOr(0), last.Ref);
  EXPECT_FALSE(fb.Index(1).Find(NumberKey(6000, 1)).Ok());
  EXPECT_EQ(Text(other, 999, IndexModel::FirstRecordColumn + 1), "moved");
  EXPECT_TRUE(VerifyFileblock(fb.Raw(), VerifyScope::Records).empty());
}

// An Add before any row was read, into an empty index and into a full one: the rows are the
// index's entries afterwards.
TEST_F(IndexModelTest, AddingBeforeAnyRowWasRead) {
  for (std::uint32_t n : {0u, 500u}) {
    SCOPED_TRACE(n);
    tc::Fileblock fb = Build(n);
    IndexModel model(fb, 1, NumberColumn(), KeyOf);
    Numbered fresh{250, "fresh"};
    if (n > 0) {
      ASSERT_TRUE(model.Delete(250).Ok());
    }
    IndexModel unread(fb, 1, NumberColumn(), KeyOf);
    ASSERT_TRUE(unread.Add(tc::BytesOf(fresh)).Ok());
    ASSERT_EQ(unread.rowCount(), static_cast<int>(std::max(n, 1u)));
    EXPECT_EQ(Rows(unread, 0, unread.rowCount(), 1), Walk(fb, 1, {}, unread.rowCount(), 1));
  }
}

// Scrolling down from an estimate until the end: the last entry lands on the last row, and the
// view hears that the rows moved once the call is over, not from inside data().
TEST_F(IndexModelTest, AnEstimateThatMeetsTheEndSettlesOnTheLastRow) {
  tc::Fileblock fb = Build(1000);
  IndexModel model(fb, 1, NumberColumn());
  long estimate = std::stol(model.EntryAt(600).Key.Str());
  ASSERT_NE(estimate, 600) << "the estimate is exact here: the case shows nothing";
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  for (int row = 700; row < 1000; row += 100) (void)model.EntryAt(row);
  EXPECT_EQ(Text(model, 999, IndexModel::KeyColumn), "00000999");
  EXPECT_EQ(Text(model, 998, IndexModel::KeyColumn), "00000998");
  EXPECT_EQ(changed.count(), 0);
  QCoreApplication::processEvents();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 999);
}

// A change made past the model shows after refresh().
TEST_F(IndexModelTest, RefreshShowsChangesPastTheModel) {
  tc::Fileblock fb = Build(300);
  IndexModel model(fb, 1, NumberColumn());
  EXPECT_EQ(Text(model, 5, IndexModel::KeyColumn), "00000005");
  ASSERT_TRUE(fb.Index(1).Delete(NumberKey(5, 1), 6).Ok());
  model.refresh();
  EXPECT_EQ(model.rowCount(), 299);
  EXPECT_EQ(Text(model, 5, IndexModel::KeyColumn), "00000006");
  EXPECT_TRUE(Rows(model, 0, 299, 1) == Walk(fb, 1, {}, 299, 1));
}

}  // namespace
}  // namespace tamblin::test
