// Error texts: every row of the table, the numbered run-time texts, the gaps between rows,
// and the language switch.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

#include "engine/messages.h"

namespace tamblin::test {
namespace {

// One expected text for a closed range of codes: both ends belong to it, so a single code has
// first equal to last, and {10340, 10342} covers 10340, 10341 and 10342. Codes that share a text
// without being neighbours need a row each, as 10055 and 10125 do.
struct Row {
  int first;
  int last;
  // Points at a string literal, so it stays valid for the whole run and needs no owner.
  const char* text;
};

// The texts as users see them, one row per code or range of codes.
const Row kRows[] = {
    {9900, 9900, "Invalid path name"},
    {9901, 9901, "Too many open files"},
    {9902, 9902, "Current directory is full"},
    {9903, 9903, "File not found"},
    {9904, 9904, "Invalid handle"},
    {9908, 9908, "Invalid access code"},
    {10000, 10000, "Page buffer is smaller than MaxHeight"},
    {10001, 10009, "Serious I/O error occurred while in save mode"},
    {10010, 10010, "File defect, that can be corrected by rebuild"},
    {10020, 10020, "Record length less than 22 or more than 2147483647 bytes"},
    {10030, 10030, "Insufficient memory"},
    {10040, 10040, "Insufficient memory"},
    {10050, 10050, "Invalid number of keys specified"},
    {10055, 10055, "Key too long"},
    {10125, 10125, "Key too long"},
    {10060, 10060, "Too many keys, or file read error"},
    {10065, 10065, "Attempt to write to read only Fileblock"},
    {10070, 10070, "File read error"},
    {10075, 10075, "File write error"},
    {10080, 10080, "Fileblock not open"},
    {10090, 10090, "Insufficient memory to allocate Fileblock"},
    {10100, 10100, "Insufficient memory to allocate Fileblock"},
    {10356, 10356, "Insufficient memory to allocate Fileblock"},
    {10110, 10110, "Drive not ready"},
    {10120, 10120, "PageSize incompatible with Fileblock"},
    {10121, 10121, "MaxKeyLen too small"},
    {10130, 10130, "Record 0 must not be accessed"},
    {10135, 10135, "Record number out of range"},
    {10140, 10140, "Access not possible, undefined error"},
    {10150, 10150, "Insufficient handles for flush of network Fileblock"},
    {10160, 10160, "Fileblock not correctly closed"},
    {10164, 10164, "Invalid key number"},
    {10170, 10170, "Consistency of Fileblock endangered"},
    {10180, 10180, "Attempt to repair Fileblock failed"},
    {10190, 10190, "Extend handle function requires DOS 3.3 or later"},
    {10191, 10191, "Insufficient memory for new file handle table"},
    {10192, 10192, "Unable to initialize new file handle table"},
    {10200, 10200, "No matching key found"},
    {10205, 10205, "Data record is currently locked"},
    {10210, 10210, "No key found and no larger keys available"},
    {10220, 10220, "Key to delete was not found"},
    {10230, 10230, "Cannot add duplicate key"},
    {10240, 10240, "No larger key found"},
    {10250, 10250, "No larger key found"},
    {10245, 10245, "No smaller key found"},
    {10260, 10260, "No smaller key found"},
    {10255, 10255, "Sequential access not allowed"},
    {10265, 10265, "Sequential access not allowed"},
    {10270, 10270, "No matching key and record number found"},
    {10280, 10280, "Index empty"},
    {10285, 10285, "Index empty"},
    {10306, 10306, "Too many Fileblock accesses"},
    {10310, 10310, "Network initialization error"},
    {10315, 10315, "Network exit error"},
    {10322, 10323, "Close of Fileblock not possible because of a non-removeable lock"},
    {10330, 10330, "Fileblock lock attempt failed"},
    {10332, 10332, "Fileblock readlock attempt failed"},
    {10335, 10335, "Record lock attempt failed"},
    {10337, 10337, "Record lock attempt failed because of insufficient memory"},
    {10340, 10342, "Fileblock unlock attempt failed"},
    {10345, 10345, "Record unlock attempt failed"},
    {10355, 10355, "A lock prevents the operation"},
    {10397, 10397, "A lock prevents the operation"},
    {10399, 10399, "A lock prevents the operation"},
    {10398, 10398, "Fileblock must be locked"},
    {10410, 10410, "Data file not found"},
    {10411, 10411, "Insufficient heap space for work buffers"},
    {10412, 10412, "Record section length exceeds 64K"},
    {10415, 10415, "Too much records"},
    {10420, 10420, "Relative position or scale invalid"},
    {10425, 10425, "Relative position or scale invalid"},
    {10430, 10430, "No repair in read only mode"},
    {10435, 10435, "Tree page greater than 16k"},
    {10440, 10440, "No creating of dialog file in read only mode"},
    {10445, 10445, "Invalid Fileblock"},
    {10446, 10446, "Recursive call of Corvane"},
    {10450, 10450, "Initialization already done"},
    {10455, 10455, "Initialization not yet done"},
    {10460, 10460, "Reorganization aborted"},
    {10465, 10465, "Data and save file exist simultaneously"},
    {10470, 10470, "Batches need save mode"},
    {10471, 10471, "A batch is already open"},
    {10472, 10472, "No batch is open"},
    {10473, 10473, "Not allowed inside a batch"},
    {10490, 10490, "Fileblock closed with a batch open: the batch was rolled back"},
    {10491, 10491, "Fileblock not repaired: no changes until it is opened again"},
    {10500, 10500, "FreeLink of the record (its first 4 bytes) is not 0"},
    {10510, 10510, "Record buffer length differs from the record length"},
    {10511, 10511, "The batch was undone and takes no more operations"},
    {10512, 10512, "Batch rolled back: an operation in it was refused"},
    {10530, 10530, "Save mode and batches are not available on a shared Fileblock"},
    {10531, 10531, "Dialog file holds a journal: open the Fileblock single user first"},
    {10532, 10532, "Fileblock is read locked: unlock it before locking it"},
    {10540, 10540, "Bulk writes are not possible in save mode"},
    {10541, 10541, "Bulk writes are already in progress"},
    {10542, 10542, "No bulk writes in progress"},
    {10543, 10543, "The batch holds as much as it may: commit it first"},
};

// The reference answer for the sweep over the code space. It takes an int, so negative codes need
// no special case: they miss the computed range and each row, and end at the empty string.
std::string Expected(int code) {
  // These texts are built from the number instead of being listed: 9500 gives <0>, 9537 gives <37>
  // and 9899 gives <399>. Code 9900 is already outside and comes from the table.
  if (code >= 9500 && code <= 9899) return "DOS error code <" + std::to_string(code - 9500) + ">";
  // A linear scan, because the rows are not sorted throughout: 10125 stands before 10060. The
  // ranges do not overlap, so at most one row matches and their order has no effect. A new row
  // that overlapped an older one would be hidden by whichever stands first.
  for (const Row& row : kRows)
    if (code >= row.first && code <= row.last) return row.text;
  // A code in a gap has an empty text, not a general one: 10343 lies after the row 10340 to 10342
  // and before 10345.
  return "";
}

// Derives from the plain gtest class, not from EngineTest, so the fixture starts no engine:
// looking up a text must work without one.
class MessagesTest : public ::testing::Test {
 protected:
  // MessageLanguage is global and outlives a test. Without this reset, a test that stopped while
  // it held 255 would make later tests in the same process get empty texts.
  void TearDown() override { MessageLanguage = 2; }
};

// The counter is an int because a 16-bit one could never exceed 32767 and the loop would not end.
// ASSERT stops at the first wrong code, which keeps one shifted range from printing thousands of
// failures.
TEST_F(MessagesTest, EveryCodeOfTheCodeSpace) {
  // Sweeping all 16-bit codes catches a missing row, a wrong text and a stray extra row.
  for (int code = std::numeric_limits<std::int16_t>::min();
       code <= std::numeric_limits<std::int16_t>::max(); ++code)
    ASSERT_EQ(ErrorMessage(static_cast<std::int16_t>(code)), Expected(code)) << "code " << code;
}

// Literal expectations that do not pass through Expected, so a mistake made both there and in the
// engine still shows up.
TEST_F(MessagesTest, FixedPoints) {
  // Mostly edges: 9499 and 9500 around the start of the computed texts, 9899 and 9900 around their
  // end, 10342 and 10343 at the end of a range. Keys must be unique, since a map silently drops a
  // second entry for the same code.
  const std::map<int, std::string> cases = {
      {9500, "DOS error code <0>"},
      {9501, "DOS error code <1>"},
      {9899, "DOS error code <399>"},
      {9499, ""},
      {9900, "Invalid path name"},
      {9905, ""},
      {9906, ""},
      {9907, ""},
      {9909, ""},
      {0, ""},
      {10001, "Serious I/O error occurred while in save mode"},
      {10009, "Serious I/O error occurred while in save mode"},
      {10011, ""},
      {10340, "Fileblock unlock attempt failed"},
      {10341, "Fileblock unlock attempt failed"},
      {10342, "Fileblock unlock attempt failed"},
      {10343, ""},
      {10466, ""},
  };
  // EXPECT lets the loop go on, so one run reports each wrong point.
  for (const auto& [code, text] : cases)
    EXPECT_EQ(ErrorMessage(static_cast<std::int16_t>(code)), text) << "code " << code;
}

// Another language gives empty texts; it does not fall back to those of language 2.
TEST_F(MessagesTest, OnlyLanguageTwoHasTexts) {
  // Covers both neighbours of 2 and both ends of the 8-bit range.
  for (std::uint8_t language : {0, 1, 3, 255}) {
    MessageLanguage = language;
    // 9500 has a computed text and the other three come from rows, so the language must silence
    // both kinds.
    for (int code : {9500, 9900, 10010, 10455})
      EXPECT_EQ(ErrorMessage(static_cast<std::int16_t>(code)), "")
          << "language " << int(language) << " code " << code;
  }
  // Switching back within the test shows that the empty answers came from the language alone and
  // that a change takes effect on the next call.
  MessageLanguage = 2;
  EXPECT_EQ(ErrorMessage(10455), "Initialization not yet done");
}

}  // namespace
}  // namespace tamblin::test
