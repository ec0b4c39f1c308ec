// What a Fileblock's life (fileblock/) needs of the index: the page buffer, built when the
// engine starts and released when it stops; a Fileblock's pages, written back at a flush or a
// close and dropped when it is given up; the index headers that making a Fileblock writes and
// opening it reads; and the page geometry by which a make lays the index file out and an open
// checks it.
#pragma once

#include <cstdint>

#include "engine/fileblock.h"
#include "index/index_header.h"  // IndexHeader, ReadIndexHeader, WriteIndexHeader
#include "index/index_page.h"    // PageLength, KeyLengthOfPage, MaxKeyLen

namespace tamblin {

// Builds the page buffer from the memory beyond memoryToKeepFree; returns its page count.
std::int32_t BuildPageBuffer(std::int32_t memoryToKeepFree);
void ReleasePageBuffer();

// Writes fb's changed pages, then its changed index headers; with release its pages also
// leave the buffer. Returns EngineOk.
[[nodiscard]] bool FlushIndexes(Fileblock fb, bool release);
// Forgets fb's pages without writing any of them.
void DropPages(Fileblock fb);
// Forgets what fb holds of index k (1..IndexCount) without writing it: its buffered pages and
// the index's sequential position. The one way a cached copy of an index is given up when
// another program changed it; a cache of index pages kept anywhere else (a mapping of the
// index file) must be dropped here too.
void DropCachedIndex(Fileblock fb, int k);

}  // namespace tamblin
