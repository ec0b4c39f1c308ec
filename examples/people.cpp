// Makes a Fileblock of people, adds three with their names as keys, and lists them in key
// order: the engine's life from InitEngine to ExitEngine, with the status checked after
// every call.
#include <tamblin.h>

#include <cstdio>
#include <cstring>

using namespace tamblin;

// Reports the engine's last error; true when the call worked.
static bool Ok(const char* what) {
  if (EngineOk) return true;
  std::fprintf(stderr, "%s: %d %s\n", what, EngineError, ErrorMessage(EngineError).c_str());
  return false;
}

int main() {
  InitEngine(0, static_cast<std::int32_t>(HeapFree() - 500'000), 0);  // ~500 KB page buffer
  if (!Ok("InitEngine")) return 1;
  KeyDescription keys[MaxIndexes] = {{10, false}};  // index 1: names of up to 10 bytes
  MakeFileblock("PEOPLE", 40, 1, keys);
  if (!Ok("MakeFileblock")) return 1;
  Fileblock fb = nullptr;
  OpenFileblock(fb, "PEOPLE", false, false, false, false);
  if (!Ok("OpenFileblock")) return 1;
  for (const char* name : {"Smith", "Jones", "Brown"}) {
    std::uint8_t record[40] = {};  // bytes 0..3 are the FreeLink: 0 for a record in use
    std::memcpy(record + 4, name, std::strlen(name));
    RecordRef ref = 0;
    AddRecord(fb, ref, record);
    if (!Ok("AddRecord")) return 1;
    AddKey(fb, 1, ref, KeyString(name));
    if (!Ok("AddKey")) return 1;
  }
  RecordRef ref = 0;
  KeyString key;
  for (NextKey(fb, 1, ref, key); EngineOk; NextKey(fb, 1, ref, key))
    std::printf("%d %s\n", ref, key.Str().c_str());  // ends with 10250 past the last key
  CloseFileblock(fb);
  if (!Ok("CloseFileblock")) return 1;
  ExitEngine();
  return 0;
}
