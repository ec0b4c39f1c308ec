// Stopping the engine as a crash would, for the crash tests.
#pragma once

namespace tamblin {

// Forgets every open Fileblock and stops the engine without writing anything, as if the
// program had been killed: what the files hold is what a crash would leave. For crash tests.
void AbandonEngine();

}  // namespace tamblin
