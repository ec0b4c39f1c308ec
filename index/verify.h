// A structural check of an open Fileblock: every index's tree and free chain, and the data
// file's free chain. It reads through the page buffer (so buffered changes count) and
// writes nothing; it terminates on any damage (cycles, wild page numbers).
#pragma once

#include <string>
#include <vector>

#include "engine/types.h"

namespace tamblin {

// Returns the violations in words; none means the Fileblock is sound. With violations the
// status is 10170; a read failure leaves its own code (and is reported as a violation too).
std::vector<std::string> VerifyFileblock(Fileblock fb);

}  // namespace tamblin
