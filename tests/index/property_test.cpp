// Random key operations against an ordered model: every result, code and position must
// match, and the verifier must find the files sound throughout and after reopening.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/fileblock.h"
#include "index/keys.h"
#include "index/page_buffer.h"
#include "index/verify.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

using ModelEntry = std::pair<std::string, RecordRef>;  // std::string orders bytes unsigned

// One index as the model sees it: its entries and where the engine's position stands.
struct IndexModel {
  bool dups = false;
  std::set<ModelEntry> entries;  // without duplicates every key appears once
  std::optional<ModelEntry> pos;  // the entry the position stands on; none when empty
  bool valid = false;
  ModelEntry var;  // the caller's Key and Ref

  // Without duplicates the reference plays no part in comparisons.
  ModelEntry Low(const ModelEntry& e) const { return dups ? e : ModelEntry{e.first, INT_MIN}; }
  ModelEntry High(const ModelEntry& e) const { return dups ? e : ModelEntry{e.first, INT_MAX}; }
  std::optional<ModelEntry> Exact(const ModelEntry& e) const {
    auto it = entries.lower_bound(Low(e));
    if (it == entries.end() || it->first != e.first || (dups && it->second != e.second)) return {};
    return *it;
  }
  std::optional<ModelEntry> Above(const ModelEntry& e) const {
    auto it = entries.upper_bound(High(e));
    if (it == entries.end()) return {};
    return *it;
  }
  std::optional<ModelEntry> Below(const ModelEntry& e) const {
    auto it = entries.lower_bound(Low(e));
    if (it == entries.begin()) return {};
    return *std::prev(it);
  }
  std::optional<ModelEntry> First() const {
    if (entries.empty()) return {};
    return *entries.begin();
  }
  std::optional<ModelEntry> Last() const {
    if (entries.empty()) return {};
    return *entries.rbegin();
  }
};

struct Config {
  int keyLength;
  int pages;
  int operations;
  int minimumHeight;  // levels the taller tree must reach
};

void PrintTo(const Config& c, std::ostream* os) {
  *os << "key length " << c.keyLength << ", " << c.pages << " buffer pages";
}

class KeyPropertyTest : public EngineTest, public ::testing::WithParamInterface<Config> {
 protected:
  KeyPropertyTest() : EngineTest(GetParam().pages) {}

  void SetUp() override {
    EngineTest::SetUp();
    int l = GetParam().keyLength;
    fb_ = MakeAndOpen("PROP", 30, {l, l}, {false, true});
    AddBlankRecords(fb_, 3000);  // the records its keys name
    model_[1].dups = false;
    model_[2].dups = true;
  }

  // Keys over few byte values (00h and 80h-FFh among them) so that equal keys and common
  // prefixes are frequent; with key length 1 every byte value.
  std::string RandomKey(int maxLength) {
    static const unsigned char alphabet[] = {0x00, 0x01, 'A', 'B', 0x7F, 0x80, 0xC3, 0xFF};
    int n = static_cast<int>(rng_() % static_cast<unsigned>(maxLength + 1));
    std::string key;
    for (int i = 0; i < n; ++i)
      key.push_back(static_cast<char>(GetParam().keyLength == 1 ? rng_() % 256 : alphabet[rng_() % 8]));
    return key;
  }

  // Mostly an existing entry or a near neighbour of one, else a fresh one.
  ModelEntry PickEntry(const IndexModel& m) {
    int l = GetParam().keyLength;
    RecordRef ref = static_cast<RecordRef>(1 + rng_() % (m.dups ? 40 : 3000));
    if (m.entries.empty() || rng_() % 3 == 0) return {RandomKey(l), ref};
    auto it = m.entries.lower_bound({RandomKey(l), 0});
    if (it == m.entries.end()) it = m.entries.begin();
    ModelEntry e = *it;
    switch (rng_() % 4) {
      case 0:
        break;
      case 1:
        e.second = ref;
        break;
      case 2:
        if (!e.first.empty()) e.first.pop_back();
        break;
      default:
        if (static_cast<int>(e.first.size()) < l) e.first.push_back(static_cast<char>(rng_() % 256));
        break;
    }
    return e;
  }

  static KeyString Key(const std::string& s) { return KeyString(s); }

  // Runs a navigation call on index k's caller variables and checks it against `expect`
  // (the entry reached) or `code`.
  void Check(int k, const char* what, std::optional<ModelEntry> expect, int code) {
    IndexModel& m = model_[k];
    if (expect) {
      ASSERT_TRUE(EngineOk) << what << " code " << EngineError << " op " << op_;
      ASSERT_EQ(got_.first, expect->first) << what << " op " << op_;
      ASSERT_EQ(got_.second, expect->second) << what << " op " << op_;
      m.var = *expect;
      m.pos = expect;
    } else {
      ASSERT_EQ(EngineError, code) << what << " op " << op_;
      m.pos.reset();
    }
    m.valid = true;
  }

  void Call(void (*fn)(Fileblock, KeyNumber, RecordRef&, KeyString&), int k, ModelEntry& var) {
    KeyString key = Key(var.first);
    RecordRef ref = var.second;
    fn(fb_, static_cast<KeyNumber>(k), ref, key);
    got_ = {key.Str(), ref};
    if (!EngineOk) {
      // Failures leave Key and Ref as they were (SearchKey clears Ref first).
      ASSERT_EQ(key.Str(), var.first) << "op " << op_;
      if (fn != SearchKey) {
        ASSERT_EQ(ref, var.second) << "op " << op_;
      }
    }
  }

  void Step(bool growing) {
    int k = 1 + static_cast<int>(rng_() % 2);
    IndexModel& m = model_[k];
    int l = GetParam().keyLength;
    unsigned r = rng_() % 100;
    unsigned addShare = growing ? 40 : 12, deleteShare = growing ? 15 : 45;
    if (r < addShare) {
      ModelEntry e = PickEntry(m);
      if (l < 30 && rng_() % 50 == 0) e.first.assign(static_cast<std::size_t>(l + 1), 'A');
      AddKey(fb_, static_cast<KeyNumber>(k), e.second, Key(e.first));
      if (static_cast<int>(e.first.size()) > l) {
        ASSERT_EQ(EngineError, 10125) << "op " << op_;
        return;  // refused before anything, the position included
      }
      m.valid = false;
      if (m.Exact(e)) {
        ASSERT_EQ(EngineError, 10230) << "op " << op_;
      } else {
        ASSERT_TRUE(EngineOk) << EngineError << " op " << op_;
        m.entries.insert(e);
      }
    } else if (r < addShare + deleteShare) {
      ModelEntry e = PickEntry(m);
      DeleteKey(fb_, static_cast<KeyNumber>(k), e.second, Key(e.first));
      m.valid = false;
      if (auto hit = m.Exact(e)) {
        ASSERT_TRUE(EngineOk) << EngineError << " op " << op_;
        m.entries.erase(*hit);
      } else {
        ASSERT_EQ(EngineError, 10220) << "op " << op_;
      }
    } else if (r < addShare + deleteShare + 15) {
      std::optional<ModelEntry> expect;
      if (!m.pos) {
        expect = m.First();  // from none the walk starts over
      } else if (m.valid) {
        expect = m.Above(*m.pos);
      } else {
        expect = m.Above(m.var);  // re-found from the caller's entry
      }
      Call(NextKey, k, m.var);
      Check(k, "NextKey", expect, 10250);
    } else if (r < addShare + deleteShare + 27) {
      std::optional<ModelEntry> expect;
      if (!m.pos) {
        expect = m.Last();
      } else if (m.valid) {
        expect = m.Below(*m.pos);
      } else if (auto hit = m.Exact(m.var)) {
        expect = m.Below(*hit);
      } else {
        expect = m.Below(m.var);  // the caller's entry is gone: the one before it
      }
      Call(PrevKey, k, m.var);
      Check(k, "PrevKey", expect, 10260);
    } else if (r < addShare + deleteShare + 35) {
      ModelEntry q = PickEntry(m);
      auto it = m.entries.lower_bound({q.first, INT_MIN});
      std::optional<ModelEntry> expect;
      if (it != m.entries.end()) expect = *it;
      Call(SearchKey, k, q);
      if (!expect) m.var = {q.first, 0};
      Check(k, "SearchKey", expect, 10210);
    } else {
      ModelEntry q = PickEntry(m);
      auto direction = static_cast<std::int16_t>(static_cast<int>(rng_() % 3) - 1);
      KeyString key = Key(q.first);
      RecordRef ref = q.second;
      FindKeyAndRef(fb_, static_cast<KeyNumber>(k), ref, key, direction);
      got_ = {key.Str(), ref};
      std::optional<ModelEntry> expect = m.Exact(q);
      if (!expect && direction > 0) expect = m.Above(q);
      if (!expect && direction < 0) expect = m.Below(q);
      if (expect || direction != 0) {
        Check(k, "FindKeyAndRef", expect, direction > 0 ? 10250 : 10260);
      } else {
        // No match: the position stands on the greatest smaller entry; Key and Ref stay.
        ASSERT_EQ(EngineError, 10270) << "op " << op_;
        ASSERT_EQ(got_, q);
        m.var = q;
        m.pos = m.Below(q);
        m.valid = true;
      }
    }
  }

  // Levels of index k's tree, along its leftmost path.
  int Height(int k) {
    int levels = 0;
    for (std::int32_t p = fb_->Section(k).RootPage; p != 0 && levels <= MaxHeight; ++levels) {
      IndexPage* page = nullptr;
      if (!GetPage(fb_, k, p, page)) return -1;
      p = page->LeftmostChild;
    }
    return levels;
  }

  void VerifyAll(const char* when) {
    auto reports = VerifyFileblock(fb_);
    ASSERT_TRUE(reports.empty()) << when << " op " << op_ << ": " << reports.front();
    for (int k = 1; k <= 2; ++k) {
      ASSERT_EQ(UsedKeys(fb_, static_cast<KeyNumber>(k)), static_cast<std::int32_t>(model_[k].entries.size()));
    }
  }

  // After reopening: a full walk equals the model.
  void ReopenAndWalk() {
    Reopen(fb_, "PROP");
    VerifyAll("after reopening");
    for (int k = 1; k <= 2; ++k) {
      IndexModel& m = model_[k];
      m.pos.reset();
      std::vector<ModelEntry> walked;
      KeyString key;
      RecordRef ref = 0;
      for (;;) {
        NextKey(fb_, static_cast<KeyNumber>(k), ref, key);
        if (!EngineOk) break;
        walked.push_back({key.Str(), ref});
      }
      ASSERT_EQ(EngineError, 10250);
      ASSERT_EQ(walked, std::vector<ModelEntry>(m.entries.begin(), m.entries.end())) << "index " << k;
    }
  }

  Fileblock fb_ = nullptr;
  IndexModel model_[3];
  std::mt19937 rng_{20240611};
  ModelEntry got_;
  int op_ = 0;
  int tallest_ = 0;
};

TEST_P(KeyPropertyTest, MatchesTheModel) {
  const int n = GetParam().operations;
  std::size_t peak = 0;
  for (op_ = 1; op_ <= n; ++op_) {
    ASSERT_NO_FATAL_FAILURE(Step(op_ <= n / 2));
    peak = std::max(peak, model_[1].entries.size() + model_[2].entries.size());
    if (op_ % 2500 == 0) {
      ASSERT_NO_FATAL_FAILURE(VerifyAll("during the run"));
      for (int k = 1; k <= 2; ++k) tallest_ = std::max(tallest_, Height(k));
    }
    if (op_ % (n / 4) == 0) {
      ASSERT_NO_FATAL_FAILURE(ReopenAndWalk());
    }
  }
  RecordProperty("PeakEntries", static_cast<int>(peak));
  EXPECT_GE(tallest_, GetParam().minimumHeight);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyPropertyTest,
                         ::testing::Values(Config{1, 8, 40000, 2}, Config{1, 400, 40000, 2},
                                           Config{5, 8, 80000, 3}, Config{5, 400, 80000, 3},
                                           Config{30, 8, 80000, 3}, Config{30, 400, 80000, 3}),
                         [](const auto& info) {
                           return "Key" + std::to_string(info.param.keyLength) + "Pages" +
                                  std::to_string(info.param.pages);
                         });

}  // namespace
}  // namespace tamblin::test
