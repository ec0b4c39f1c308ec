/*
 * Holds one script pointer for the whole program, without owning it; the returned previous pointer
 * lets a caller restore it.
 */
#include "platform/gui/modal_script.h"

namespace tamblin::gui {
namespace {

ModalScript* g_script = nullptr;

}  // namespace

ModalScript* SetModalScript(ModalScript* script) {
  ModalScript* previous = g_script;
  g_script = script;
  return previous;
}

ModalScript* CurrentModalScript() { return g_script; }

}  // namespace tamblin::gui
