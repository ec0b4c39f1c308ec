#include "tools/fbview/viewed_fileblock.h"

#include <filesystem>

#include "platform/file_reader.h"
#include "platform/file_services.h"
#include "tools/cli.h"
#include "tools/tool_error.h"

namespace tamblin::viewer {

namespace {

// Why a file that exists cannot be opened for reading, in the system's words; empty when it can.
std::string UnreadableBecause(const std::string& path) {
  platform::FileReader file(path);
  return file.IsOpen() ? std::string() : platform::SystemErrorText(file.Error());
}

std::string IndexProblem(const tool::FileblockFacts& f, const tool::FileblockLocation& where) {
  const std::string index = "index file " + where.Shown(f.Files.Index) + ": ";
  const std::string rebuild = "fbtool rebuild " + where.Given + " makes it again from the data file";
  if (f.IndexProblem == "missing") {
    if (f.IndexSize < 0) return index + "missing (" + rebuild + ")";
    return index + "cannot be read (" + UnreadableBecause(f.Files.Index) + ")";
  }
  if (!f.IndexProblem.empty()) {
    for (const tool::IndexFacts& ix : f.Indexes)
      if (ix.KeyLength == 0) return index + "not a Fileblock index file: index " + std::to_string(ix.Number) +
                                    " has a page length of " + std::to_string(ix.PageLength) +
                                    ", which fits no key length";
    return index + f.IndexProblem + " (" + rebuild + ")";
  }
  // Every page the headers count lies in a row of the file: a shorter file was cut.
  std::int64_t rowLength = 0;
  std::int32_t pages = 0;
  for (const tool::IndexFacts& ix : f.Indexes) {
    rowLength += ix.PageLength;
    if (ix.Pages > pages) pages = ix.Pages;
  }
  std::int64_t need = (std::int64_t{pages} + 1) * rowLength;
  if (f.IndexSize < need)
    return index + std::to_string(f.IndexSize) + " bytes, but its headers count " + std::to_string(pages) +
           " pages, which need " + std::to_string(need) + " (cut short; " + rebuild + ")";
  for (const tool::IndexFacts& ix : f.Indexes)
    if (!ix.Problem.empty()) return index + "index " + std::to_string(ix.Number) + ": " + ix.Problem + " (" + rebuild + ")";
  return {};
}

}  // namespace

std::string FilesProblem(const tool::FileblockFacts& facts, const tool::FileblockLocation& where) {
  if (std::string why = UnreadableBecause(facts.Files.Data); !why.empty())
    return "data file " + where.Shown(facts.Files.Data) + ": cannot be read (" + why + ")";
  tool::HeaderReview review = tool::ReviewHeaders(facts, where);
  if (review.NotAFileblock) return review.Findings.front();
  if (facts.IndexCount > 0)
    if (std::string problem = IndexProblem(facts, where); !problem.empty()) return problem;
  // A data file shorter than its slots: the engine refuses it; say why.
  for (const std::string& finding : review.Findings)
    if (finding.find("cut short") != std::string::npos) return finding;
  return {};
}

bool ViewedFileblock::Open(std::string_view name) {
  problem_.clear();
  if (!tool::LocateFileblock(name, where_)) {
    problem_ = std::string(name) + ": " + where_.Error.Text();
    return false;
  }
  tool::FileblockFacts facts;
  int code = 0;
  if (!tool::ReadFileblockFacts(where_.EngineName, facts, code)) {
    // A data file that is there but cannot be read is not "not found".
    std::error_code ec;
    bool there = std::filesystem::exists(where_.Files.Data, ec);
    std::string why = !there ? ""
                      : tool::FileLengthOf(where_.Files.Data) < 0 ? "it is no file"
                                                                   : UnreadableBecause(where_.Files.Data);
    if (!why.empty()) {
      problem_ = "data file " + where_.Shown(where_.Files.Data) + ": cannot be read (" + why + ")";
      return false;
    }
    problem_ = tool::FailureSubject(where_, code) + ": " + tool::ToolError::Of(static_cast<std::int16_t>(code)).Text();
    return false;
  }
  problem_ = FilesProblem(facts, where_);
  if (!problem_.empty()) return false;
  if (!inspection_.Open(where_.EngineName)) {
    // The files looked sound; the engine's refusal is what there is to say. A lock another
    // program holds concerns all of the Fileblock's files; the data file stands for them.
    std::string subject = DosError == platform::SharingViolation
                              ? where_.Shown(where_.Files.Data)
                              : tool::FailureSubject(where_, EngineError);
    problem_ = subject + ": " + tool::EngineErrorText();
    inspection_.Close();
    return false;
  }
  return true;
}

std::string ViewedFileblock::DescribeFailure() const {
  std::string engine = tool::EngineErrorText();
  tool::FileblockFacts facts;
  int code = 0;
  if (tool::ReadFileblockFacts(where_.EngineName, facts, code))
    if (std::string problem = FilesProblem(facts, where_); !problem.empty()) return problem + "; " + engine;
  return where_.Given + ": " + engine;
}

}  // namespace tamblin::viewer
