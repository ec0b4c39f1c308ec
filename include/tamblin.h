// Tamblin, the record-management toolbox: the one header a program includes, <tamblin.h>. It
// reaches the public headers only; what the engine keeps to itself (the Fileblock record, the
// free chains, the page buffer, the journal) is not installed.
//
// Everything is in namespace tamblin. docs/library.md is the long form of what follows.
//
// Using it:
//   1. Start the engine once. Its page buffer takes the free heap minus what the caller asks
//      to keep free, so the budget is chosen through HeapFree():
//        InitEngine(0, static_cast<std::int32_t>(HeapFree() - 500'000), 0);  // ~500,000 bytes
//   2. Test EngineOk after every call. A failure leaves EngineOk false and a code in
//      EngineError; ErrorMessage(EngineError) is its text and ErrorClass() says what to do
//      (2: worth retrying, 1: what was looked for is missing, 3: undone, 4: anything else).
//      Each call clears the status of the one before when it starts: test it before the next
//      call. A count or flag a failed call answers is 0 or false.
//   3. A record buffer is RecordLength bytes whose first 4 bytes are the FreeLink, 0 while
//      the record is in use: put the data after them. AddRecord and PutRecord refuse a buffer
//      whose FreeLink is not 0 (10500) and change nothing.
//   4. Close each Fileblock, then ExitEngine(). Fileblocks still open when the program ends
//      are closed by the engine's exit hook.
//
// Navigation. Each index of an open Fileblock has one current position, shared by every
// caller that uses that Fileblock handle. NextKey answers 10250 after the last entry (and on
// an empty index) and then starts again at the first: a walk wraps round; PrevKey answers
// 10260 before the first. SearchKey gives the first entry whose key is >= the key, or 10210.
// FindKeyAndRef(fb, k, ref, key, direction) finds the entry (key, ref) (key alone in an index
// without duplicates); when it is missing, direction 0 answers 10270, > 0 gives the next
// larger entry (or 10250), < 0 the next smaller one (or 10260). AddKey answers 10230 for a
// duplicate, DeleteKey 10220 for a missing key. Codes 10200..10299 are these normal answers
// (class 1). After a failure ref and key hold what they held on entry (SearchKey has set ref
// to 0); on success the entry reached, and NextKey and PrevKey must be given it again.
//
// Save mode (OpenFileblock's saveMode) journals every change and syncs before the call
// returns: three disk syncs per AddRecord, DeleteRecord, AddKey or DeleteKey, far slower than
// plain mode; a failed change is undone (class 3, 10001..10004) and a crash is undone at the
// next open. BeginBatch ... CommitBatch makes many changes one, at one sync in all (of its
// redo log, the "RDO" file beside the data file; the files receive the batches at the next
// checkpoint, and an open after a crash replays the committed ones). Inside
// a batch, a call refused before it changed anything (a class-1 answer, or a refused
// argument: 10164, 10125, 10135, 10170, 10500, 10473) leaves the batch open, and CommitBatch
// commits the rest; any other failure undoes the whole batch and closes it, reported with the
// call's class-3 code. CloseFileblock with a batch open rolls it back and says so. Outside
// save mode, BeginBulkWrites ... EndBulkWrites holds the record and key writes back and writes
// them at the end in large writes, promising no more than plain mode does.
//
// Threads. Every public call is serialised by one process-wide lock; the status is per
// thread, so each thread reads the outcome of its own last call.
//
// The process. The library chains an exit hook into program termination (through atexit)
// that closes the Fileblocks still open; it installs a SIGBUS handler for its reads through
// memory mappings, which turns a fault in its own copies into a read error and hands every
// other SIGBUS to the handler that was there before.
//
// Limits: data and index files up to 2 GiB; 100 indexes per Fileblock; records of at least
// 22 bytes; keys of 1..30 bytes; file names of 64 characters (Fileblock names of 192).
//
// A Fileblock of one index, with one record and its key:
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
//
// Threads. Every call may be made from any thread. The calls are serialised: one lock for the
// whole process is taken when a call starts and given back when it ends, so calls from several
// threads run one after another, each whole, whatever Fileblock they work on. A call made from
// inside another on the same thread (a rebuild's progress hook, a key builder) goes ahead; such
// a hook must not wait for another thread's engine call, which waits for it in turn. The
// status (EngineOk, EngineError, DosError, DosFunction) is per thread: it tells a thread about
// its own last call, never about another thread's. What the calls share is the Fileblock
// itself: each index has one current position per open Fileblock, used by NextKey and PrevKey
// of every thread, and a batch belongs to the Fileblock, so threads that walk one index or
// batch changes on one Fileblock agree among themselves on whose turn it is. The settings
// (MessageLanguage, RebuildProgressHook, AddEmptyKeys, BulkRebuild) are for the process; set them before
// other threads use the engine. InitEngine and ExitEngine take the lock like every call; the
// exit hook waits for a call in progress before it closes the Fileblocks.
#pragma once

// The version of the library these headers belong to.
#define TAMBLIN_VERSION_MAJOR 1
#define TAMBLIN_VERSION_MINOR 0
#define TAMBLIN_VERSION_PATCH 0
#define TAMBLIN_VERSION_STRING "1.0.0"

// Types and status: Fileblock (an opaque handle), RecordRef, KeyNumber, KeyString; the status
// of this thread's last call (EngineOk, EngineError, DosError, DosFunction), ClearStatus,
// SaveStatus, RestoreStatus, ErrorClass; the error codes by name and the function codes
// DosFunction holds.
#include "engine/types.h"
#include "engine/status.h"
#include "engine/error_codes.h"
#include "engine/dos_functions.h"
#include "index/key.h"

// Start-up and shut-down: InitEngine, ExitEngine; the heap the page buffer comes from:
// HeapFree, HeapLargestBlock.
#include "fileblock/startup.h"
#include "platform/heap_queries.h"

// Fileblocks: MakeFileblock (replaces existing files), OpenFileblock, FlushFileblock,
// CloseFileblock; KeyDescription.
#include "fileblock/lifecycle.h"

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
#include "fileblock/batch.h"
#include "engine/bulk_writes.h"

// Keys: AddKey, DeleteKey, SearchKey, FindKeyAndRef, NextKey, PrevKey, UsedKeys,
// ApproxRelativePosition, ApproxKeyAndRef.
#include "index/keys.h"

// Locks and network mode: a Fileblock opened with NetUsed after InitEngine with a network
// NetMode is shared with other programs; on any other the locks succeed without effect.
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
