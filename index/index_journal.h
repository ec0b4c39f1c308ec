// What the page buffer does for the save-mode journal, behind the journal's table of methods
// (engine/page_cache.h, filled in by index/page_cache_methods.cpp): which page a buffered page
// is, and the marks of the buffered pages journaled since their Fileblock's journal was last
// made durable; with the before-image of an index header and the journal form of a page image.
#pragma once

#include "engine/page_cache.h"   // BufferedPage
#include "index/index_header.h"  // IndexHeader, DecodeIndexHeader, WriteIndexHeader
#include "index/index_page.h"    // ParseJournalPage, CompactPage, PagePosition, MaxPageBytes

namespace tamblin {

// Which page of which index a buffered page is, for its journal record.
BufferedPage WhichPage(const IndexPage* page);

// Save mode: a buffered page whose before-image is in its Fileblock's journal, while that
// journal is not yet durable, carries a mark, and the page buffer makes the journal durable
// before it writes a marked page back. Which pages an operation has journaled at all is its
// journal scope's to know (engine/journal_scope.h); the marks only say which must wait.
void MarkAwaitingJournal(IndexPage* page);
// fb's journal is durable (CommitJournal says so): the marks of fb's pages go, those of other
// Fileblocks' pages stay. A null fb clears every mark.
void ClearJournalMarks(Fileblock fb);
// Clears every mark, for tests between their steps.
inline void ClearJournaled() { ClearJournalMarks(nullptr); }

}  // namespace tamblin
