// Counts the people the program `people` stored, through the shared object people_count.
#include <cstdint>
#include <cstdio>

extern "C" std::int32_t PeopleCount(const char* name, int* code);

int main() {
  int code = 0;
  std::int32_t n = PeopleCount("PEOPLE", &code);
  if (n < 0) {
    std::fprintf(stderr, "PeopleCount: engine error %d\n", code);
    return 1;
  }
  std::printf("%d people\n", n);
  return n == 3 ? 0 : 2;
}
