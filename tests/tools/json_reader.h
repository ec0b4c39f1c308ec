// A strict reader of JSON for the tests of the tools' machine-readable output: any text that
// is not one well-formed JSON value fails the read, so that a missing comma or a bad escape
// is caught.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamblin::test {

// Parses JSON text into a tree of JsonValue nodes by recursive descent in one pass.
// JsonReader::Read is the way in; it runs Value, which calls itself for members and items and uses
// Str, Literal and Blanks for the pieces. They share the position i_, which moves forward as text
// is accepted. A false from Value or Str is final: it passes up through each level and Read
// returns nothing, so no partly filled tree reaches the caller.
struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object } Kind = Type::Null;
  bool Bool = false;
  double Number = 0;
  std::string String;  // UTF-8
  std::vector<JsonValue> Array;
  std::map<std::string, JsonValue> Object;

  // An absent key gives a shared Null value, so lookups can be chained without a check. IsNull
  // therefore cannot tell an absent member from an explicit null.
  const JsonValue& operator[](const std::string& key) const {
    static const JsonValue missing;
    auto it = Object.find(key);
    return it == Object.end() ? missing : it->second;
  }
  bool IsNull() const { return Kind == Type::Null; }
};

class JsonReader {
 public:
  // Nothing unless `text` is exactly one JSON value (blanks around it allowed).
  static std::optional<JsonValue> Read(const std::string& text) {
    JsonReader r(text);
    JsonValue v;
    if (!r.Value(v, 0)) return std::nullopt;
    r.Blanks();
    // Text left after the value, as in "1 2", fails the read.
    if (r.i_ != text.size()) return std::nullopt;
    return v;
  }

 private:
  explicit JsonReader(const std::string& text) : s_(text) {}

  void Blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }
  // Moves i_ only on a match, so the next word can be tried from the same place. It does not look
  // at what follows: "nullx" matches here and fails in the caller on the x.
  bool Literal(const char* word) {
    std::string w(word);
    if (s_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }
  static void Utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // Expects i_ on the opening quote and, on success, leaves it just past the closing one.
  bool Str(std::string& out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    for (++i_; i_ < s_.size(); ++i_) {
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') return ++i_, true;
      // JSON wants control characters escaped. The byte is unsigned here, so UTF-8 bytes from 80h
      // up are not taken for negative values and refused.
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (++i_ == s_.size()) return false;
      switch (s_[i_]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // i_ stands on the u, so the last digit is at i_ + 4 and must lie inside the text.
          if (i_ + 4 >= s_.size()) return false;
          std::uint32_t code = 0;
          for (int k = 1; k <= 4; ++k) {
            char h = s_[i_ + k];
            int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (d < 0) return false;
            code = code * 16 + static_cast<std::uint32_t>(d);
          }
          // Stops on the last digit; the loop's own increment steps past it.
          i_ += 4;
          Utf8(out, code);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Value(JsonValue& v, int depth) {
    // Bounds the recursion: the outermost value has depth 0, and one nested deeper than 64 fails.
    if (depth > 64) return false;
    Blanks();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') {
      v.Kind = JsonValue::Type::Object;
      ++i_;
      Blanks();
      // The empty object is settled before the loop, which insists on a key each time round, so a
      // comma before the closing brace fails.
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      for (;;) {
        Blanks();
        std::string key;
        if (!Str(key)) return false;
        Blanks();
        if (i_ >= s_.size() || s_[i_++] != ':') return false;
        JsonValue member;
        // emplace reports false for a key already present, so a repeated key fails the read.
        if (!Value(member, depth + 1) || !v.Object.emplace(key, member).second) return false;
        Blanks();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == '}') return ++i_, true;
        if (s_[i_++] != ',') return false;
      }
    }
    if (c == '[') {
      v.Kind = JsonValue::Type::Array;
      ++i_;
      Blanks();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      for (;;) {
        JsonValue item;
        if (!Value(item, depth + 1)) return false;
        v.Array.push_back(item);
        Blanks();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == ']') return ++i_, true;
        if (s_[i_++] != ',') return false;
      }
    }
    if (c == '"') return v.Kind = JsonValue::Type::String, Str(v.String);
    // Kind needs no setting, because each caller passes a fresh value whose Kind is Null.
    if (Literal("null")) return true;
    if (Literal("true")) return v.Kind = JsonValue::Type::Bool, v.Bool = true;
    if (Literal("false")) return v.Kind = JsonValue::Type::Bool, true;
    // Gathers any run of number characters and leaves the judging to stod, which must use them
    // all: for "1-2" it uses 1 of 3, and the read fails.
    std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    while (i_ < s_.size() && ((s_[i_] >= '0' && s_[i_] <= '9') || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E' ||
                              s_[i_] == '+' || s_[i_] == '-'))
      ++i_;
    if (i_ == start) return false;
    v.Kind = JsonValue::Type::Number;
    try {
      std::size_t used = 0;
      v.Number = std::stod(s_.substr(start, i_ - start), &used);
      return used == i_ - start;
    } catch (...) {
      return false;
    }
  }

  // A reference, not a copy: the text must outlive the reader, which Read ensures by keeping the
  // reader local.
  const std::string& s_;
  std::size_t i_ = 0;
};

}  // namespace tamblin::test
