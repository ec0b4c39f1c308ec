/*
 * Turns a list of strings into one CSV line and reads such records back. The writer quotes a field
 * only where it must; the reader walks the text by character and pulls further lines from the
 * stream while a quote is open. The caller keeps `line` across calls, so errors name lines of the
 * whole input.
 */
#include "tools/csv.h"

namespace tamblin::tool {

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    if (i) out += ',';
    // "\r" counts as special because the reader drops an unquoted one at the end of a line.
    bool quote = f.find_first_of(",\"\r\n") != std::string::npos ||
                 (!f.empty() && (f.front() == ' ' || f.back() == ' '));
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    out += '"';
  }
  return out + "\n";
}

bool ReadCsvRecord(std::istream& in, std::vector<std::string>& fields, std::size_t& line, std::string& error) {
  fields.clear();
  error.clear();
  std::string text;
  if (!std::getline(in, text)) return false;
  ++line;
  std::string field;
  bool quoted = false, wasQuoted = false;
  for (std::size_t i = 0;; ++i) {
    if (i == text.size()) {
      if (!quoted) break;
      // A line break inside quotes belongs to the field.
      if (!std::getline(in, text)) {
        error = "line " + std::to_string(line) + ": a quoted field is not closed";
        return false;
      }
      ++line;
      field += '\n';
      // The loop's ++i wraps this to 0, the start of the new line.
      i = static_cast<std::size_t>(-1);
      continue;
    }
    char c = text[i];
    if (quoted) {
      if (c != '"') field += c;
      else if (i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else quoted = false;
    } else if (c == '"' && field.empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
      wasQuoted = false;
    } else if (c == '\r' && i + 1 == text.size()) {
      // the end of a "\r\n" line
    } else if (wasQuoted) {
      error = "line " + std::to_string(line) + ": text after a quoted field";
      return false;
    } else {
      field += c;
    }
  }
  // Runs for an empty line too, which gives one empty field.
  fields.push_back(field);
  return true;
}

}  // namespace tamblin::tool
