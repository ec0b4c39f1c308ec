/*
 * Breaks the wording of check findings back into fields and writes a whole report as JSON.
 * CheckReportJson walks the findings in order and has PartsOfFinding read each one, so the words
 * of a finding act as an interface: changing a prefix changes the kind that is reported. A part
 * that a finding does not name is written as null, which keeps the same fields in each entry.
 */
#include "tools/check_report.h"

#include <regex>

#include "tools/json_writer.h"

namespace tamblin::tool {

namespace {

std::optional<std::int64_t> NumberAfter(const std::string& text, const std::regex& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, pattern)) return std::nullopt;
  return std::stoll(m[1].str());
}

void OptionalNumber(JsonWriter& json, const char* key, std::optional<std::int64_t> value) {
  json.Key(key);
  if (value) json.Number(*value);
  else json.Null();
}

}  // namespace

FindingParts PartsOfFinding(const std::string& finding) {
  // Each pattern captures its number in group 1, which NumberAfter relies on. "index 2: page 7
  // ..." gives index 2 and page 7; "data file: slot 12 ..." gives reference 12.
  static const std::regex index(R"(^index (\d+): )"), page(R"(\bpage (?:number )?(-?\d+))"),
      reference(R"(\b(?:record|slot) (-?\d+))");
  FindingParts parts;
  auto starts = [&](const char* prefix) { return finding.rfind(prefix, 0) == 0; };
  // The pattern wants digits and a colon, so "index file ..." does not match here and reaches its
  // own branch below.
  if (auto k = NumberAfter(finding, index)) {
    parts.Kind = "index";
    parts.Index = static_cast<int>(*k);
  } else if (starts("data header:")) {
    parts.Kind = "header";
  } else if (starts("data file")) {
    parts.Kind = "data";
  } else if (starts("dialog file")) {
    parts.Kind = "journal";
  } else if (starts("index file")) {
    parts.Kind = "index_file";
  } else if (starts("save file")) {
    parts.Kind = "save_file";
  } else {
    parts.Kind = "other";
  }
  // Only index findings get a page; a reference is looked for in every kind.
  if (parts.Kind == "index") parts.Page = NumberAfter(finding, page);
  parts.Reference = NumberAfter(finding, reference);
  return parts;
}

std::string CheckReportJson(const CheckReport& report) {
  JsonWriter json;
  json.BeginObject().Key("fileblock").String(report.Fileblock);
  // Any status other than 0 or 1 reads as "not checked".
  json.Key("status").String(report.Status == 0 ? "ok" : report.Status == 1 ? "damaged" : "not checked");
  json.Key("exit").Number(report.Status);
  json.Key("findings").BeginArray();
  for (const std::string& finding : report.Findings) {
    FindingParts parts = PartsOfFinding(finding);
    json.BeginObject().Key("kind").String(parts.Kind);
    OptionalNumber(json, "index", parts.Index);
    OptionalNumber(json, "page", parts.Page);
    OptionalNumber(json, "reference", parts.Reference);
    json.Key("text").String(finding).EndObject();
  }
  json.EndArray().Key("notes").BeginArray();
  for (const std::string& note : report.Notes) json.String(note);
  json.EndArray().Key("error");
  if (report.Error) {
    json.BeginObject().Key("file").String(report.ErrorSubject).Key("code").Number(report.Error->Code);
    json.Key("message").String(report.Error->Message).Key("system").String(report.Error->System).EndObject();
  } else {
    json.Null();
  }
  return json.EndObject().Text();
}

}  // namespace tamblin::tool
