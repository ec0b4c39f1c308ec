// Reading records stored as chains of sections, one slot each.
//
// Section layout in a slot of L bytes: data (from byte 0 in the first section, from byte 1
// in the following ones), a 16-bit data length at L-6 and the 32-bit next slot at L-4
// (0 = last section).
#pragma once

#include <cstdint>

#include "engine/types.h"

namespace tamblin {

// The engine-wide buffer sections are read into; grows on demand, never shrinks.
bool EnsureWorkBuffer(std::uint16_t size);
void FreeWorkBuffer();
std::uint16_t WorkBufferSize();

// length: in, the buffer's capacity; out, the bytes delivered (0 after a failure).
void GetVariableRecord(Fileblock fb, RecordRef ref, void* buffer, std::uint16_t& length);

}  // namespace tamblin
