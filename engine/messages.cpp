/*
 * Turns an engine error code into its English text. ErrorMessage first checks that messages are
 * switched on, then handles the run-time I/O range, whose text is built from the number, and last
 * searches a constant table of codes and code ranges. The table never changes; the one piece of
 * mutable state is MessageLanguage. An empty string is the answer whenever there is no text to
 * give, so callers need no separate failure check.
 */
#include "engine/messages.h"

#include <cstdint>

#include "engine/error_codes.h"

namespace tamblin {

// Read afresh at each ErrorMessage call, so a change takes effect with the next message. It starts
// at 2, which gives texts before any set-up has run.
std::uint8_t MessageLanguage = 2;

namespace {

// One row per code or closed range of codes sharing a text.
struct MessageRow {
  // A single code is stored as a range of one, First equal to Last, so the search needs only one
  // kind of comparison.
  constexpr MessageRow(ErrorCode code, const char* text) : First(code), Last(code), Text(text) {}
  // Both ends belong to the range. The first must not exceed the last: a row with its ends swapped
  // matches no code and its text would never appear.
  constexpr MessageRow(ErrorCode first, ErrorCode last, const char* text)
      : First(first), Last(last), Text(text) {}
  // Compared directly with the caller's 16-bit number, so ErrorCode has to stay comparable with an
  // integer without a cast.
  ErrorCode First;
  ErrorCode Last;
  // Points at a string literal, which lives as long as the program, so the row owns nothing. It
  // must not be null, because ErrorMessage builds a std::string from it.
  const char* Text;
};

// The first matching row wins, so a range placed above a row for one of its own codes would hide
// that row. Codes may share a text and still have separate rows, as NoMemory and NoWorkBuffer do:
// a range from one to the other would also claim whatever codes lie between them. A new code needs
// a row here, or its message is empty. Being constexpr, the table is ready before any code runs
// and does not depend on the initialization order of other files.
constexpr MessageRow EnglishMessages[] = {
    {InvalidPathName, "Invalid path name"},
    {TooManyOpenFiles, "Too many open files"},
    {DirectoryFull, "Current directory is full"},
    {FileNotFound, "File not found"},
    {InvalidHandle, "Invalid handle"},
    {InvalidAccessCode, "Invalid access code"},
    {BufferBelowMaxHeight, "Page buffer is smaller than MaxHeight"},
    {AddRecordRestored, SaveModeRestoredLast, "Serious I/O error occurred while in save mode"},
    {NeedsRebuild, "File defect, that can be corrected by rebuild"},
    {RecordLengthInvalid, "Record length less than 22 or more than 2147483647 bytes"},
    {NoMemory, "Insufficient memory"},
    {NoWorkBuffer, "Insufficient memory"},
    {IndexCountInvalid, "Invalid number of keys specified"},
    {KeyLengthInvalid, "Key too long"},
    {TooManyKeysOrReadError, "Too many keys, or file read error"},
    {ReadOnlyFileblock, "Attempt to write to read only Fileblock"},
    {FileReadError, "File read error"},
    {FileWriteError, "File write error"},
    {FileblockNotOpen, "Fileblock not open"},
    {NoMemoryToMake, "Insufficient memory to allocate Fileblock"},
    {NoMemoryToOpen, "Insufficient memory to allocate Fileblock"},
    {DriveNotReady, "Drive not ready"},
    {PageSizeIncompatible, "PageSize incompatible with Fileblock"},
    {MaxKeyLengthTooSmall, "MaxKeyLen too small"},
    {KeyTooLong, "Key too long"},
    {RecordZero, "Record 0 must not be accessed"},
    {RecordOutOfRange, "Record number out of range"},
    {UndefinedAccessError, "Access not possible, undefined error"},
    {NoHandlesForFlush, "Insufficient handles for flush of network Fileblock"},
    {NotClosedCorrectly, "Fileblock not correctly closed"},
    {InvalidKeyNumber, "Invalid key number"},
    {ConsistencyEndangered, "Consistency of Fileblock endangered"},
    {RepairFailed, "Attempt to repair Fileblock failed"},
    {HandleExtensionNeedsDos33, "Extend handle function requires DOS 3.3 or later"},
    {NoMemoryForHandleTable, "Insufficient memory for new file handle table"},
    {HandleTableFailed, "Unable to initialize new file handle table"},
    {NoMatchingKey, "No matching key found"},
    {RecordLocked, "Data record is currently locked"},
    {NothingFromKey, "No key found and no larger keys available"},
    {KeyToDeleteNotFound, "Key to delete was not found"},
    {DuplicateKey, "Cannot add duplicate key"},
    {NoLargerKeyOnSearch, "No larger key found"},
    {NoSmallerKeyOnSearch, "No smaller key found"},
    {NoLargerKey, "No larger key found"},
    {NextNotAllowed, "Sequential access not allowed"},
    {NoSmallerKey, "No smaller key found"},
    {PrevNotAllowed, "Sequential access not allowed"},
    {NoMatchingEntry, "No matching key and record number found"},
    {KeyIndexEmpty, "Index empty"},
    {PositionIndexEmpty, "Index empty"},
    {TooManyAccesses, "Too many Fileblock accesses"},
    {NetInitError, "Network initialization error"},
    {NetExitError, "Network exit error"},
    {CloseBlockedByLock, CloseBlockedByLockLast, "Close of Fileblock not possible because of a non-removeable lock"},
    {LockFailed, "Fileblock lock attempt failed"},
    {ReadLockFailed, "Fileblock readlock attempt failed"},
    {RecordLockFailed, "Record lock attempt failed"},
    {RecordLockNoMemory, "Record lock attempt failed because of insufficient memory"},
    {UnlockFailed, UnlockFailedLast, "Fileblock unlock attempt failed"},
    {RecordUnlockFailed, "Record unlock attempt failed"},
    {LockPrevents, "A lock prevents the operation"},
    {NoMemoryForLockedOpen, "Insufficient memory to allocate Fileblock"},
    {ReadOnlyAccessRefused, "A lock prevents the operation"},
    {MustBeLocked, "Fileblock must be locked"},
    {LockPreventsWrite, "A lock prevents the operation"},
    {DataFileNotFound, "Data file not found"},
    {NoRebuildBuffers, "Insufficient heap space for work buffers"},
    {SectionTooLong, "Record section length exceeds 64K"},
    {TooManyRecords, "Too much records"},
    {KeyScaleInvalid, "Relative position or scale invalid"},
    {PositionScaleInvalid, "Relative position or scale invalid"},
    {NoRepairReadOnly, "No repair in read only mode"},
    {TreePageTooLarge, "Tree page greater than 16k"},
    {NoDialogReadOnly, "No creating of dialog file in read only mode"},
    {InvalidFileblock, "Invalid Fileblock"},
    {RecursiveCall, "Recursive call of Corvane"},
    {AlreadyInitialised, "Initialization already done"},
    {NotInitialised, "Initialization not yet done"},
    {ReorganizationAborted, "Reorganization aborted"},
    {DataAndSaveFileExist, "Data and save file exist simultaneously"},
    {BatchNeedsSaveMode, "Batches need save mode"},
    {BatchAlreadyOpen, "A batch is already open"},
    {NoBatchOpen, "No batch is open"},
    {NotInBatch, "Not allowed inside a batch"},
    {BatchRolledBack, "Fileblock closed with a batch open: the batch was rolled back"},
    {NotRepaired, "Fileblock not repaired: no changes until it is opened again"},
    {FreeLinkNotZero, "FreeLink of the record (its first 4 bytes) is not 0"},
    {RecordBufferLength, "Record buffer length differs from the record length"},
    {BatchUndone, "The batch was undone and takes no more operations"},
    {BatchRefusedRolledBack, "Batch rolled back: an operation in it was refused"},
    {SharedSaveMode, "Save mode and batches are not available on a shared Fileblock"},
    {DialogNotShared, "Dialog file holds a journal: open the Fileblock single user first"},
    {ReadLockHeldOnLock, "Fileblock is read locked: unlock it before locking it"},
    {BulkNeedsPlainMode, "Bulk writes are not possible in save mode"},
    {BulkAlreadyOpen, "Bulk writes are already in progress"},
    {NoBulkOpen, "No bulk writes in progress"},
    {BatchTooLarge, "The batch holds as much as it may: commit it first"},
};

}  // namespace

// The run-time range is tested before the table, so a row for a code inside that range would never
// be reached. The number shown is the distance from the base: RunTimeErrorBase + 5 gives "DOS
// error code <5>". The result is a fresh string that the caller owns.
std::string ErrorMessage(std::int16_t code) {
  if (MessageLanguage != 2) return {};  // 0 = off; no table but the English one exists
  // Run-time I/O results carry their number in the text.
  if (code >= RunTimeErrorBase && code <= RunTimeErrorLast)
    return "DOS error code <" + std::to_string(code - RunTimeErrorBase) + ">";
  // A plain scan from the top, which does not need the rows sorted by code; only overlapping rows
  // make their order matter.
  for (const MessageRow& row : EnglishMessages)
    if (code >= row.First && code <= row.Last) return row.Text;
  // A code without a row gets the same empty string as messages switched off, so a caller cannot
  // tell the two apart from the result.
  return {};
}

}  // namespace tamblin
