/*
 * Turns the engine's status or a bare code into a ToolError, and a ToolError into printable text.
 */
#include "tools/tool_error.h"

#include "platform/file_services.h"
#include "tamblin.h"

namespace tamblin::tool {

std::string ToolError::Text() const {
  std::string text = std::to_string(Code) + (Message.empty() ? "" : " ") + Message;
  if (!System.empty()) text += " (" + System + ")";
  return text;
}

ToolError ToolError::FromEngine() {
  ToolError error{EngineError, ErrorMessage(EngineError), {}, DosError};
  // With DosError 0 System stays empty, and Text then leaves out the brackets.
  if (DosError != 0) error.System = platform::SystemErrorText(DosError);
  return error;
}

ToolError ToolError::Of(std::int16_t code) { return {code, code ? ErrorMessage(code) : std::string(), {}, 0}; }

}  // namespace tamblin::tool
