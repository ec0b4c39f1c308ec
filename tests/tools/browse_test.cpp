// The browse and thumb operations of "fbtool exec" are listed in its help; their results are
// checked by the browse and thumb scripts.
#include "support/test_support.h"
#include "tools/fbtool_runner.h"

namespace tamblin::test {
namespace {

TEST_F(EngineTest, ExecHelpListsTheBrowseAndThumbOperations) {
  ToolResult r = RunFbtool({"exec", "--help"});
  EXPECT_EQ(r.Status, 0);
  for (const char* op : {"ThumbPosition K RANGE REF HEXKEY", "KeyForThumb K POS RANGE",
                         "BrowseOpen K ROWS [LOW HIGH [REJECT]]", "BrowseClose", "BrowseFirst",
                         "BrowseLast", "BrowseResync", "BrowseForward COUNT MODE",
                         "BrowseBackward COUNT MODE", "BrowseRefresh FROM TO", "BrowseGrow N",
                         "BrowseShrink N", "BrowseGoTo K HEXKEY REF ROW PAGEROWS"})
    EXPECT_NE(r.Out.find(op), std::string::npos) << op;
}

}  // namespace
}  // namespace tamblin::test
