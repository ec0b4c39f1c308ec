// A structural check of an open Fileblock: every index's tree and free chain, and the data
// file's free chain. It reads through the page buffer (so buffered changes count) and
// writes nothing; it terminates on any damage (cycles, wild page numbers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/types.h"

namespace tamblin {

// What is checked besides the trees and the free chains.
enum class VerifyScope : std::uint8_t {
  Structure,  // the trees and the free chains alone
  // Also the data file against every index: each entry names a record in 1..SlotCount that
  // is in use (off the free chain, FreeLink 0) and, in an index without duplicates, named by
  // no other entry; every slot off the free chain has FreeLink 0; and the data file holds
  // nothing beyond the slots its header counts. For Fileblocks whose indexes name their
  // records, as a rebuild expects.
  Records,
};

// Returns the violations in words; none means the Fileblock is sound. With violations the
// status is 10170; a read failure leaves its own code (and is reported as a violation too).
std::vector<std::string> VerifyFileblock(Fileblock fb, VerifyScope scope = VerifyScope::Structure);

}  // namespace tamblin
