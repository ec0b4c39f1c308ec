// Tamblin, the record-management toolbox: the one header a program includes, <tamblin.h>. It
// reaches the public headers only; what the engine keeps to itself (the Fileblock record, the
// free chains, the page buffer, the journal) is not installed.
//
// Everything is in namespace tamblin. Using it:
//   1. Start the engine once. Its page buffer takes the free heap minus what the caller asks
//      to keep free, so the budget is chosen through HeapFree():
//        InitEngine(0, static_cast<std::int32_t>(HeapFree() - 500'000), 0);  // ~500,000 bytes
//   2. Test EngineOk after every call. A failure leaves EngineOk false and a code in
//      EngineError; ErrorMessage(EngineError) is its text and ErrorClass() says what to do
//      (2: worth retrying, 1: what was looked for is missing, 3: undone, 4: anything else).
//   3. A record buffer is RecordLength bytes whose first 4 bytes are the FreeLink, 0 while
//      the record is in use: put the data after them, and pass 0 there to AddRecord.
//   4. Close each Fileblock, then ExitEngine(). Fileblocks still open when the program ends
//      are closed by the engine's exit hook.
//
//   KeyDescription keys[MaxIndexes] = {{10, false}};      // index 1: 10-byte keys, unique
//   MakeFileblock("PEOPLE", 40, 1, keys);                 // PEOPLE.DAT and PEOPLE.IX
//   Fileblock fb = nullptr;
//   OpenFileblock(fb, "PEOPLE", false, false, false, false);
//   std::uint8_t record[40] = {};                         // FreeLink 0, then the data
//   std::memcpy(record + 4, "Smith", 5);
//   RecordRef ref = 0;
//   AddRecord(fb, ref, record);
//   AddKey(fb, 1, ref, KeyString("Smith"));
//   if (!EngineOk) std::puts(ErrorMessage(EngineError).c_str());
//   CloseFileblock(fb);
//   ExitEngine();
#pragma once

// Types and status: Fileblock (an opaque handle), RecordRef, KeyNumber, KeyString; EngineOk,
// EngineError, DosError, DosFunction, ClearStatus, ErrorClass; the error codes by name and
// the function codes DosFunction holds.
#include "engine/types.h"
#include "engine/status.h"
#include "engine/error_codes.h"
#include "engine/dos_functions.h"
#include "index/key.h"

// Start-up and shut-down: InitEngine, ExitEngine; the heap the page buffer comes from:
// HeapFree, HeapLargestBlock.
#include "engine/startup.h"
#include "platform/heap_queries.h"

// Fileblocks: MakeFileblock (replaces existing files), OpenFileblock, FlushFileblock,
// CloseFileblock; KeyDescription.
#include "engine/lifecycle.h"

// Records: AddRecord, GetRecord, PutRecord, DeleteRecord, UsedRecords; variable-length
// records: GetVariableRecord and its work buffer.
#include "engine/records.h"
#include "engine/variable_records.h"

// Records in buffers that know their length: the std::span forms of GetRecord, PutRecord and
// AddRecord, which refuse a buffer that is not RecordLength bytes (10510).
#include "engine/record_spans.h"

// What an open Fileblock is: FileblockRecordLength, FileblockIndexCount, IndexKeyLength,
// IndexAllowsDuplicates, FileblockReadOnly, FileblockSaveMode, FileblockInBatch.
#include "engine/queries.h"

// Atomic batches in save mode: BeginBatch, CommitBatch, AbortBatch.
#include "engine/batch.h"

// Keys: AddKey, DeleteKey, SearchKey, FindKeyAndRef, NextKey, PrevKey, UsedKeys,
// ApproxRelativePosition, ApproxKeyAndRef.
#include "index/keys.h"

// Locks and network mode (single user: they succeed without effect).
#include "engine/locks.h"

// Messages: ErrorMessage, MessageLanguage.
#include "engine/messages.h"

// Maintenance: RebuildFileblock, ReorganizeFileblock and their settings; VerifyFileblock.
#include "maintenance/rebuild.h"
#include "index/verify.h"

// A short name for a directory whose path is too long for the engine's 64-character file
// names: DirectoryAlias.
#include "platform/directory_alias.h"

namespace tamblin {
using platform::DirectoryAlias;
using platform::HeapFree;
using platform::HeapLargestBlock;
}  // namespace tamblin
