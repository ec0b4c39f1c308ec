// The free-chain walk the tools share: each slot at most once, only within 1..last, and how the
// walk ended, whatever the links say.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tools/free_chain.h"

namespace tamblin::tool {
namespace {

TEST(FreeChainTest, TheWalkEndsAtTheEndOutsideTheSlotsAtALoopOrAtAFailedRead) {
  struct Case {
    const char* name;
    std::int32_t head;
    std::map<std::int32_t, std::int32_t> links;  // slot -> FreeLink; a slot missing cannot be read
    std::vector<std::int32_t> chain;
    ChainEnd end;
  };
  const Case cases[] = {
      {"empty", -1, {}, {}, ChainEnd::Complete},
      {"whole", 3, {{3, 1}, {1, 4}, {4, -1}}, {3, 1, 4}, ChainEnd::Complete},
      {"head beyond", 6, {}, {}, ChainEnd::OutOfRange},
      {"link to 0", 2, {{2, 0}}, {2}, ChainEnd::OutOfRange},
      {"link beyond", 2, {{2, 5}, {5, -1}}, {2}, ChainEnd::OutOfRange},
      {"loop", 1, {{1, 2}, {2, 3}, {3, 1}}, {1, 2, 3}, ChainEnd::Loop},
      {"onto itself", 4, {{4, 4}}, {4}, ChainEnd::Loop},
      {"unreadable", 1, {{1, 2}}, {1}, ChainEnd::ReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainEnd end = ChainEnd::Complete;
    auto read = [&](std::int32_t slot, std::int32_t& link) {
      auto it = c.links.find(slot);
      if (it == c.links.end()) return false;
      link = it->second;
      return true;
    };
    EXPECT_EQ(WalkFreeChain(c.head, 4, read, end), c.chain);
    EXPECT_EQ(end, c.end);
  }
}

}  // namespace
}  // namespace tamblin::tool
