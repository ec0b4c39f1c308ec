// Makes a Fileblock of people, adds three with their names as keys, and lists them in key
// order: the engine's life from InitEngine to ExitEngine, with the status checked after
// every call. The program's own error codes are in its own engine/error_codes.h.
#include <tamblin.h>

#include <cstdio>
#include <cstring>

#include "engine/error_codes.h"

using namespace tamblin;

static_assert(TAMBLIN_VERSION_MAJOR == 1, "written for Tamblin 1.x");

// Reports the engine's last error; true when the call worked.
static bool Ok(const char* what) {
  if (EngineOk) return true;
  std::fprintf(stderr, "%s: %d %s\n", what, EngineError, ErrorMessage(EngineError).c_str());
  return false;
}

static int Failed() { return static_cast<int>(people::ErrorCode::EngineFailed); }

int main() {
  std::printf("Tamblin %s\n", TAMBLIN_VERSION_STRING);
  InitEngine(0, static_cast<std::int32_t>(HeapFree() - 500'000), 0);  // ~500 KB page buffer
  if (!Ok("InitEngine")) return Failed();
  KeyDescription keys[MaxIndexes] = {{10, false}};  // index 1: names of up to 10 bytes
  MakeFileblock("PEOPLE", 40, 1, keys);
  if (!Ok("MakeFileblock")) return Failed();
  Fileblock fb = nullptr;
  OpenFileblock(fb, "PEOPLE", false, false, false, false);
  if (!Ok("OpenFileblock")) return Failed();
  for (const char* name : {"Smith", "Jones", "Brown"}) {
    std::uint8_t record[40] = {};  // bytes 0..3 are the FreeLink: 0 for a record in use
    std::memcpy(record + 4, name, std::strlen(name));
    RecordRef ref = 0;
    AddRecord(fb, ref, record);
    if (!Ok("AddRecord")) return Failed();
    AddKey(fb, 1, ref, KeyString(name));
    if (!Ok("AddKey")) return Failed();
  }
  RecordRef ref = 0;
  KeyString key;
  for (NextKey(fb, 1, ref, key); EngineOk; NextKey(fb, 1, ref, key))
    std::printf("%d %s\n", ref, key.Str().c_str());
  if (EngineError != NoLargerKey && !Ok("NextKey")) return Failed();  // 10250: past the last key
  CloseFileblock(fb);
  if (!Ok("CloseFileblock")) return Failed();
  ExitEngine();
  return 0;
}
