// Comma-separated values as RFC 4180 has them: a field with a comma, a quote, a line break or
// a blank at either end is quoted, quotes inside doubled; lines end in "\n" (a "\r\n" read is
// taken as one).
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace tamblin::tool {

std::string CsvLine(const std::vector<std::string>& fields);

// Reads the next record (which may span lines inside quotes). False at the end of the input,
// or with `error` set on a malformed record; `line` counts the lines read.
bool ReadCsvRecord(std::istream& in, std::vector<std::string>& fields, std::size_t& line, std::string& error);

}  // namespace tamblin::tool
