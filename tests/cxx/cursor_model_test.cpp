// Cursors against a model: several cursors on two indexes (one with duplicates) walk in
// random interleaving while records and keys are added and deleted under them, look-ups and
// the plain calls move the engine's positions, and ranges are taken. After every step each
// cursor is where a std::multimap of the same entries says it must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cxx/layer_fixture.h"

namespace tamblin::test {
namespace {

using Place = tc::Cursor::Place;

// One index's entries, and where a cursor of it must be.
struct IndexModel {
  bool duplicates = false;
  std::multimap<std::string, RecordRef> entries;

  // The entries in index order: by key, then (with duplicates) by reference.
  std::vector<std::pair<std::string, RecordRef>> Sorted() const {
    std::vector<std::pair<std::string, RecordRef>> v(entries.begin(), entries.end());
    std::sort(v.begin(), v.end());
    return v;
  }
  bool Less(const std::pair<std::string, RecordRef>& a, const std::pair<std::string, RecordRef>& b) const {
    return duplicates ? a < b : a.first < b.first;
  }
};

struct CursorModel {
  Place place = Place::Nowhere;
  std::pair<std::string, RecordRef> at;
};

// The place after a step of `direction` from `c`.
CursorModel Stepped(const IndexModel& index, const CursorModel& c, int direction) {
  auto v = index.Sorted();
  CursorModel next = c;
  auto first = [&] { return v.empty() ? CursorModel{Place::AfterLast, c.at} : CursorModel{Place::OnEntry, v.front()}; };
  auto last = [&] { return v.empty() ? CursorModel{Place::BeforeFirst, c.at} : CursorModel{Place::OnEntry, v.back()}; };
  switch (c.place) {
    case Place::Nowhere: return direction > 0 ? first() : last();
    case Place::AfterLast: return direction > 0 ? c : last();
    case Place::BeforeFirst: return direction < 0 ? c : first();
    case Place::OnEntry: break;
  }
  if (direction > 0) {
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& e) { return index.Less(c.at, e); });
    if (it == v.end()) next.place = Place::AfterLast;
    else next = {Place::OnEntry, *it};
  } else {
    auto it = std::find_if(v.rbegin(), v.rend(), [&](const auto& e) { return index.Less(e, c.at); });
    if (it == v.rend()) next.place = Place::BeforeFirst;
    else next = {Place::OnEntry, *it};
  }
  return next;
}

// Seek(key): the first entry whose key is not less than key.
CursorModel Sought(const IndexModel& index, const CursorModel& c, const std::string& key) {
  auto v = index.Sorted();
  auto it = std::find_if(v.begin(), v.end(), [&](const auto& e) { return e.first >= key; });
  if (it == v.end()) return {Place::AfterLast, c.at};
  return {Place::OnEntry, *it};
}

class CursorModelTest : public LayerTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(CursorModelTest, CursorsAgreeWithTheModel) {
  std::mt19937 random(GetParam());
  tc::Fileblock fb = Create("MODEL", {{3, true}, {8, false}});
  IndexModel model[3];
  model[1].duplicates = true;
  std::map<RecordRef, std::pair<std::string, std::string>> records;  // ref -> keys of 1 and 2
  int serial = 0;

  struct Walker {
    KeyNumber k;
    tc::Cursor cursor;
    CursorModel expected;
  };
  std::vector<Walker> walkers;
  for (KeyNumber k : {1, 1, 1, 1, 2, 2}) walkers.push_back({k, fb.Index(k).Cursor(), {}});

  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto shortKey = [&] {
    std::string s;
    for (int i = 0, n = 1 + pick(3); i < n; ++i) s += "abc"[pick(3)];
    return s;
  };
  auto addRecord = [&] {
    auto ref = fb.Add(tc::BytesOf(MakePerson("m", serial)));
    ASSERT_TRUE(ref.Ok()) << ref.Status().ToString();
    std::string k1 = shortKey();
    char k2[9];
    std::snprintf(k2, sizeof k2, "%08d", (serial++ * 7919) % 100000);
    ASSERT_TRUE(fb.Index(1).Add(k1, *ref).Ok());
    ASSERT_TRUE(fb.Index(2).Add(k2, *ref).Ok());
    records[*ref] = {k1, k2};
    model[1].entries.emplace(k1, *ref);
    model[2].entries.emplace(k2, *ref);
  };
  auto erase = [](IndexModel& m, const std::string& key, RecordRef ref) {
    auto [from, to] = m.entries.equal_range(key);
    for (auto it = from; it != to; ++it)
      if (it->second == ref) return void(m.entries.erase(it));
  };
  for (int i = 0; i < 150; ++i) addRecord();

  for (int step = 0; step < 4000; ++step) {
    int what = pick(100);
    Walker& w = walkers[static_cast<std::size_t>(pick(static_cast<int>(walkers.size())))];
    if (what < 35) {
      ASSERT_TRUE(w.cursor.Next().Ok());
      w.expected = Stepped(model[w.k], w.expected, +1);
    } else if (what < 60) {
      ASSERT_TRUE(w.cursor.Prev().Ok());
      w.expected = Stepped(model[w.k], w.expected, -1);
    } else if (what < 65) {
      std::string key = w.k == 1 ? shortKey() : std::to_string(10000 + pick(90000)).substr(0, 8);
      ASSERT_TRUE(w.cursor.Seek(key).Ok());
      w.expected = Sought(model[w.k], w.expected, key);
    } else if (what < 66) {
      ASSERT_TRUE(w.cursor.SeekLast().Ok());
      w.expected = Stepped(model[w.k], {}, -1);
    } else if (what < 67 && !records.empty()) {
      // Seek(key, ref) to an entry there or gone: the first one not less than it.
      auto [ref, keys] = *std::next(records.begin(), pick(static_cast<int>(records.size())));
      std::pair<std::string, RecordRef> at{w.k == 1 ? keys.first : keys.second, ref + pick(3) - 1};
      ASSERT_TRUE(w.cursor.Seek(at.first, at.second).Ok());
      auto v = model[w.k].Sorted();
      auto it = std::find_if(v.begin(), v.end(), [&](const auto& e) { return !model[w.k].Less(e, at); });
      w.expected = it == v.end() ? CursorModel{Place::AfterLast, w.expected.at} : CursorModel{Place::OnEntry, *it};
    } else if (what < 80) {
      addRecord();
    } else if (what < 92 && !records.empty()) {
      // Often the entry a cursor stands on.
      RecordRef ref = std::next(records.begin(), pick(static_cast<int>(records.size())))->first;
      if (w.expected.place == Place::OnEntry && records.count(w.expected.at.second) && pick(2))
        ref = w.expected.at.second;
      auto [k1, k2] = records.at(ref);
      ASSERT_TRUE(fb.Index(1).Delete(k1, ref).Ok());
      ASSERT_TRUE(fb.Index(2).Delete(k2, ref).Ok());
      ASSERT_TRUE(fb.Delete(ref).Ok());
      erase(model[1], k1, ref);
      erase(model[2], k2, ref);
      records.erase(ref);
    } else if (what < 96) {
      // A look-up moves the engine's position of that index.
      auto found = fb.Index(w.k).Find(w.k == 1 ? shortKey() : "00000000");
      ASSERT_TRUE(found.Ok() || found.Status().Code() == NoMatchingKey) << found.Status().ToString();
    } else if (what < 98) {
      // So does a plain call through the raw handle.
      RecordRef ref = 0;
      KeyString key;
      NextKey(fb.Raw(), w.k, ref, key);
    } else {
      // A range of index 1 against the model's.
      std::string lo = shortKey(), hi = shortKey();
      std::vector<std::pair<std::string, RecordRef>> got, want;
      for (auto [ref, key] : fb.Index(1).Range(lo, hi)) got.emplace_back(key.Str(), ref);
      for (const auto& e : model[1].Sorted())
        if (e.first >= lo && e.first.substr(0, hi.size()) <= hi) want.push_back(e);
      ASSERT_EQ(got, want) << "range " << lo << ".." << hi << " at step " << step;
    }
    for (const Walker& v : walkers) {
      ASSERT_EQ(v.cursor.Where(), v.expected.place) << "index " << v.k << " at step " << step;
      if (v.expected.place == Place::OnEntry) {
        ASSERT_EQ(v.cursor.Key().Str(), v.expected.at.first) << "index " << v.k << " at step " << step;
        if (model[v.k].duplicates || records.count(v.expected.at.second)) {
          ASSERT_EQ(v.cursor.Ref(), v.expected.at.second) << "index " << v.k << " at step " << step;
        }
      }
    }
  }
  tc::Status closed = fb.Close();
  EXPECT_TRUE(closed.Ok()) << closed.ToString();
  EXPECT_EQ(walkers[0].cursor.Next().Code(), InvalidFileblock);  // a cursor outliving its Fileblock
}

INSTANTIATE_TEST_SUITE_P(Seeds, CursorModelTest, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
}  // namespace tamblin::test
