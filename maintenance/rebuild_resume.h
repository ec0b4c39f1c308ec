// Resuming an interrupted rebuild: the data file a rebuild leaves beside its save file is only
// part of a copy of the save file's records, and goes before the rebuild starts again from the
// save file. Which data file that is, is decided from what a power cut cannot have changed:
// the rebuild gives its new data file a durable modified mark before it copies a record into
// it, and keeps that mark until the save file is gone.
#pragma once

#include <string_view>

namespace tamblin {

// What lies beside the save file of the Fileblock `name`.
enum class DataBesideSave {
  NoSaveFile,   // nothing to resume
  NoDataFile,   // the rebuild starts again from the save file as it is
  PartialCopy,  // the rebuild's own: shorter than a header, marked, counting no record, or
                // the very bytes of the save file (copied there and not yet removed)
  OwnRecords,   // closed cleanly and counting records: not the rebuild's, never removed
};

// Looks at the files without changing them. EngineOk false on a failure to read them.
DataBesideSave ExamineDataBesideSave(std::string_view name);

// Removes the data file when it is a partial copy, holding the data file's exclusive lock
// while it does (10399 when another program has it open), and makes the removal durable. A
// data file with records of its own is refused with 10465 and left alone; with no save file
// or no data file nothing is done.
void DiscardPartialCopy(std::string_view name);

}  // namespace tamblin
