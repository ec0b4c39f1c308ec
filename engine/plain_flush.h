// The flush of a Fileblock outside save mode: its changed index pages and headers written, the
// records and pages made durable, and only then the data header that clears the modified mark.
// FlushFileblock and CloseFileblock run it, and a shared Fileblock's exclusive lock before it
// lets go.
#pragma once

#include "engine/fileblock.h"

namespace tamblin {

// The records and index pages written so far made durable (both files at once); EngineOk.
[[nodiscard]] bool MakeChangesDurable(FileblockRecord& fb);
// The whole flush; EngineOk.
[[nodiscard]] bool FlushChanges(FileblockRecord& fb);

}  // namespace tamblin
