// Loaded into fbtool with LD_PRELOAD by the tests: a file system that cannot sync, whose
// fdatasync and fsync answer EINVAL for every file.
#include <cerrno>

extern "C" int fdatasync(int) {
  errno = EINVAL;
  return -1;
}

extern "C" int fsync(int) {
  errno = EINVAL;
  return -1;
}
