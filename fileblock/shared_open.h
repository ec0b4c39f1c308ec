// Opening and closing a Fileblock shared with other programs (engine/shared_fileblock.h), and
// the check by which a program that does not share it keeps out.
#pragma once

#include <string>

#include "engine/fileblock.h"

namespace tamblin {

struct SharedNames {
  std::string Data, Index, Dialog;
};
// Opens the files of `names` for several programs at once, joins the Fileblock as the lowest
// free task and answers the new registered record (null after a failure, which releases
// everything).
FileblockRecord* OpenShared(const SharedNames& names, bool readOnly);
// Lets go of every lock and of the task; the last program out cuts the dialog file back to one
// task.
void CloseShared(FileblockRecord& fb);
// False (10140 with DosError 32, "In use by another program") when programs share the
// Fileblock whose dialog file this is: a program that does not share it keeps out.
[[nodiscard]] bool NoSharingPrograms(const std::string& dialogName);

}  // namespace tamblin
