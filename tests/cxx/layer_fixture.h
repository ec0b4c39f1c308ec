// Tests of the C++ layer: a fresh directory and engine per test (support/test_support.h), a
// plain struct as the caller's record, and Fileblocks made through the layer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <tamblin/tamblin.hpp>

#include "support/test_support.h"

namespace tamblin::test {

namespace tc = tamblin::cxx;

// A record as a program would write it: its data from byte 0, no reserved bytes.
struct Person {
  char Name[16] = {};
  std::int32_t Age = 0;
};

inline Person MakePerson(const std::string& name, std::int32_t age) {
  Person p;
  std::memcpy(p.Name, name.data(), name.size() < sizeof p.Name ? name.size() : sizeof p.Name);
  p.Age = age;
  return p;
}

class LayerTest : public EngineTest {
 protected:
  // Makes and opens a Fileblock of Person records; fails the test on error.
  tc::Fileblock Create(const std::string& name, std::vector<tc::IndexLayout> indexes,
                       tc::OpenOptions options = {}) {
    auto fb = tc::Fileblock::Create(name, {sizeof(Person), std::move(indexes)}, options);
    EXPECT_TRUE(fb.Ok()) << fb.Status().ToString();
    return std::move(fb).Value();
  }
  // Adds a person with the name as the key of index 1.
  RecordRef AddPerson(tc::Fileblock& fb, const std::string& name, std::int32_t age = 30) {
    auto ref = fb.Add(tc::BytesOf(MakePerson(name, age)));
    EXPECT_TRUE(ref.Ok()) << ref.Status().ToString();
    if (!ref) return 0;
    tc::Status s = fb.Index(1).Add(name, *ref);
    EXPECT_TRUE(s.Ok()) << s.ToString();
    return *ref;
  }
};

// The keys a walk saw, as one string of their first bytes ("ACE").
inline std::string Initials(const std::vector<std::string>& keys) {
  std::string s;
  for (const auto& k : keys) s += k.empty() ? '-' : k[0];
  return s;
}

}  // namespace tamblin::test
