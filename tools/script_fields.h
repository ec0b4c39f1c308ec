// The fields of one script line after the operation's name, with the conversions the
// operations need. Every conversion that fails throws ScriptSyntaxError, which the runner
// prints as "error syntax TEXT" before anything reaches the engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "index/key.h"
#include "tamblin.h"
#include "tools/numbers.h"

namespace tamblin::tool {

struct ScriptSyntaxError {
  std::string Text;
};

class ScriptFields {
 public:
  // `lastAdded` is the reference the script's last AddRecord returned, null before the first.
  explicit ScriptFields(std::vector<std::string_view> words, const RecordRef* lastAdded = nullptr)
      : words_(std::move(words)), lastAdded_(lastAdded) {}

  std::size_t Count() const { return words_.size(); }
  std::string_view Word(std::size_t i) const { return words_.at(i); }

  template <typename T>
  T Number(std::size_t i, const char* what) const {
    auto v = ParseNumber<T>(words_.at(i));
    if (!v) throw ScriptSyntaxError{"bad " + std::string(what) + " \"" + std::string(words_.at(i)) + "\""};
    return *v;
  }
  // A record reference; "$" stands for the one the script's last AddRecord returned.
  RecordRef Ref(std::size_t i) const {
    if (words_.at(i) != "$") return Number<RecordRef>(i, "REF");
    if (!lastAdded_) throw ScriptSyntaxError{"$ stands for the reference of the last AddRecord, and none succeeded"};
    return *lastAdded_;
  }
  // Hexadecimal bytes, "-" for none.
  std::string Bytes(std::size_t i) const;
  // A key in hexadecimal, cut to 30 bytes as the engine cuts keys.
  KeyString Key(std::size_t i) const;
  // A key to store or remove: one longer than 30 bytes is refused, as over-long record bytes
  // are, since cut it would be another key (two such keys collide).
  KeyString WholeKey(std::size_t i) const;

 private:
  std::vector<std::string_view> words_;
  const RecordRef* lastAdded_;
};

}  // namespace tamblin::tool
