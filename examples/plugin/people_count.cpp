// A shared object that uses the library, as a plugin or a language's extension module does:
// linked with the static library, the library's code goes into this shared object and must
// be position-independent.
#include <tamblin.h>

#include <cstdint>

// The number of records in use in the Fileblock `name`, or -1 with the engine's code in
// *code when a call fails.
extern "C" std::int32_t PeopleCount(const char* name, int* code) {
  using namespace tamblin;
  *code = 0;
  InitEngine(0, static_cast<std::int32_t>(HeapFree() - 500'000), 0);
  if (!EngineOk) return *code = EngineError, -1;
  Fileblock fb = nullptr;
  OpenFileblock(fb, name, true, false, false, false);  // read-only
  std::int32_t count = -1;
  if (EngineOk) count = UsedRecords(fb);
  if (!EngineOk) *code = EngineError;
  if (fb) CloseFileblock(fb);
  ExitEngine();
  return *code == 0 ? count : -1;
}
