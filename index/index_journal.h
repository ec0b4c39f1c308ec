// What the save-mode journal needs of the index, and all engine/ sees of it besides a
// Fileblock's life (index/index_lifecycle.h): the before-image of an index header, the journal
// form of a page image with the compact form and the position a replay writes it back to, and
// the marks of the buffered pages journaled since the journal was last made durable.
#pragma once

#include "index/index_header.h"  // IndexHeader, DecodeIndexHeader, WriteIndexHeader
#include "index/index_page.h"    // ParseJournalPage, CompactPage, PagePosition, MaxPageBytes

namespace tamblin {

// Forgets which buffered pages were journaled: once their before-images are durable, writing
// one back needs no commit of the journal first.
void ClearJournaled();

}  // namespace tamblin
