// The people example on the C++ layer: the same Fileblock of people, three of them added with
// their names as keys and listed in key order, with every failure carried by the call that met
// it. The engine stops and the Fileblock closes when their handles go.
#include <tamblin/tamblin.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tc = tamblin::cxx;

// The caller's record: no reserved bytes, the layer keeps them.
struct Person {
  char Name[36] = {};
};

// Reports a failure; true when there was none.
static bool Ok(const char* what, const tc::Status& status) {
  if (status) return true;
  std::fprintf(stderr, "%s: %s\n", what, status.ToString().c_str());
  return false;
}

int main() {
  auto engine = tc::Engine::Start({.PageBufferBytes = 500'000});
  if (!Ok("Engine", engine.Status())) return 1;
  // By its full path; the working directory stays as it is.
  auto path = std::filesystem::current_path() / "PEOPLE";
  auto fb = tc::Fileblock::Create(path, {.RecordSize = sizeof(Person), .Indexes = {{10, false}}});
  if (!Ok("Create", fb.Status())) return 1;
  tc::Index names = fb->Index(1);
  for (const char* name : {"Smith", "Jones", "Brown"}) {
    Person person;
    std::strncpy(person.Name, name, sizeof person.Name - 1);
    auto ref = fb->Add(tc::BytesOf(person));
    if (!Ok("Add", ref.Status())) return 1;
    if (!Ok("Index", names.Add(name, *ref))) return 1;
  }
  // A second Smith is refused, and says so.
  tc::Status twice = names.Add("Smith", 3);
  std::printf("Smith again: %s\n", twice.ToString().c_str());
  try {
    for (auto [ref, key] : names.All()) std::printf("%d %s\n", ref, key.Str().c_str());
  } catch (const tc::Error& e) {
    std::fprintf(stderr, "walk: %s\n", e.what());
    return 1;
  }
  return Ok("Close", fb->Close()) ? 0 : 1;
}
