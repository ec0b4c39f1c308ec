// Compiled by CTest, not linked: with DROP a Status and a Result are dropped unread, which
// -Werror=unused-result must refuse; without it the same calls, kept, compile.
#include <tamblin/tamblin.hpp>

namespace tc = tamblin::cxx;

void Use(tc::Fileblock& fb, std::span<const std::byte> record) {
#ifdef DROP
  fb.Put(1, record);
  fb.Add(record);
#else
  tc::Status put = fb.Put(1, record);
  auto added = fb.Add(record);
  (void)put;
  (void)added;
#endif
}
