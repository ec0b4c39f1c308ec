// Every error code the engine knows, by name. The numbers are what EngineError holds, what
// callers test and what stored message files carry; the message table, the error classes
// and every place that sets or tests a code use these names.
#pragma once

#include <cstdint>

namespace tamblin {

// Unscoped on purpose: a code is an EngineError value, so it compares with and converts to
// std::int16_t wherever a number is expected.
enum ErrorCode : std::int16_t {
  NoError = 0,

  // Operating-system results mapped by the file layer.
  RunTimeErrorBase = 9500,  // 9500 + n: run-time I/O result n (n up to 399)
  RunTimeErrorLast = 9899,
  InvalidPathName = 9900,
  TooManyOpenFiles = 9901,
  DirectoryFull = 9902,
  FileNotFound = 9903,
  InvalidHandle = 9904,
  InvalidAccessCode = 9908,

  // Start-up, save mode and memory.
  BufferBelowMaxHeight = 10000,
  AddRecordRestored = 10001,    // 10001..10009: save mode undid the operation
  DeleteRecordRestored = 10002,
  AddKeyRestored = 10003,
  DeleteKeyRestored = 10004,
  BatchRestored = 10005,
  SaveModeRestoredLast = 10009,
  NeedsRebuild = 10010,
  RecordLengthInvalid = 10020,
  NoMemory = 10030,
  NoWorkBuffer = 10040,
  IndexCountInvalid = 10050,
  KeyLengthInvalid = 10055,
  TooManyKeysOrReadError = 10060,
  ReadOnlyFileblock = 10065,
  FileReadError = 10070,
  FileWriteError = 10075,
  FileblockNotOpen = 10080,
  NoMemoryToMake = 10090,
  NoMemoryToOpen = 10100,
  DriveNotReady = 10110,
  PageSizeIncompatible = 10120,
  MaxKeyLengthTooSmall = 10121,
  KeyTooLong = 10125,
  RecordZero = 10130,
  RecordOutOfRange = 10135,
  UndefinedAccessError = 10140,
  NoHandlesForFlush = 10150,
  NotClosedCorrectly = 10160,
  InvalidKeyNumber = 10164,
  ConsistencyEndangered = 10170,
  RepairFailed = 10180,
  HandleExtensionNeedsDos33 = 10190,
  NoMemoryForHandleTable = 10191,
  HandleTableFailed = 10192,

  // Keys: 10200..10299 are the "not found" answers.
  NoMatchingKey = 10200,
  NotFoundFirst = 10200,
  RecordLocked = 10205,
  NothingFromKey = 10210,
  KeyToDeleteNotFound = 10220,
  DuplicateKey = 10230,
  NoLargerKeyOnSearch = 10240,
  NoSmallerKeyOnSearch = 10245,
  NoLargerKey = 10250,
  NextNotAllowed = 10255,
  NoSmallerKey = 10260,
  PrevNotAllowed = 10265,
  NoMatchingEntry = 10270,
  KeyIndexEmpty = 10280,
  PositionIndexEmpty = 10285,
  NotFoundLast = 10299,

  // Network mode and locks.
  TooManyAccesses = 10306,
  NetInitError = 10310,
  NetExitError = 10315,
  CloseBlockedByLock = 10322,
  CloseBlockedByLockLast = 10323,
  LockFailed = 10330,
  ReadLockFailed = 10332,
  RecordLockFailed = 10335,
  RecordLockNoMemory = 10337,
  UnlockFailed = 10340,
  UnlockFailedLast = 10342,
  RecordUnlockFailed = 10345,
  LockPrevents = 10355,
  NoMemoryForLockedOpen = 10356,
  ReadOnlyAccessRefused = 10397,  // 10140 on a read-only Fileblock
  MustBeLocked = 10398,
  LockPreventsWrite = 10399,

  // Maintenance, positions and engine state.
  DataFileNotFound = 10410,
  NoRebuildBuffers = 10411,
  SectionTooLong = 10412,
  TooManyRecords = 10415,
  KeyScaleInvalid = 10420,
  PositionScaleInvalid = 10425,
  NoRepairReadOnly = 10430,
  TreePageTooLarge = 10435,
  NoDialogReadOnly = 10440,
  InvalidFileblock = 10445,
  RecursiveCall = 10446,
  AlreadyInitialised = 10450,
  NotInitialised = 10455,
  ReorganizationAborted = 10460,
  DataAndSaveFileExist = 10465,

  // Batches.
  BatchNeedsSaveMode = 10470,
  BatchAlreadyOpen = 10471,
  NoBatchOpen = 10472,
  NotInBatch = 10473,

  // Refusals and reports of the reliability checks.
  BatchRolledBack = 10490,    // class 1: CloseFileblock undid the batch still open
  NotRepaired = 10491,        // a repair failed: every change is refused until it succeeds
  // Record buffers.
  FreeLinkNotZero = 10500,  // AddRecord, PutRecord: the buffer's first 4 bytes are not 0
  // Record buffers of a stated length, and the C++ layer's batches.
  RecordBufferLength = 10510,  // a record buffer whose length is not the record length
  BatchUndone = 10511,         // a failure undid the batch; it takes no more operations
  BatchRefusedRolledBack = 10512,  // an operation of the batch was refused: nothing committed
  // Shared Fileblocks.
  SharedSaveMode = 10530,     // save mode and batches: each program would journal on its own
  DialogNotShared = 10531,    // the dialog file holds a save-mode journal (or is not the network shape)
  ReadLockHeldOnLock = 10532, // LockFileblock while this program holds the read lock
  // Bulk writes outside save mode (engine/bulk_writes.h).
  BulkNeedsPlainMode = 10540,
  BulkAlreadyOpen = 10541,
  NoBulkOpen = 10542,
  BatchTooLarge = 10543,  // the open batch holds as much as it may: the call is refused
};

// CopyFile reports a buffer it cannot get with the code of an invalid scale; callers test for
// that number, so it is named here for what it means from CopyFile.
constexpr ErrorCode CopyBufferMissing = KeyScaleInvalid;

}  // namespace tamblin
