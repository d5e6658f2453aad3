/*
 * Shared helpers of the dialog procedures: an error box built from string ids, the common Escape
 * and F1 handling, and a strict parser for number fields.
 */
#include "platform/dialog_message.h"
#include "dialogs.h"
#include "help.h"
#include "strings_table.h"

void DialogErrorBox(plat::Dialog& dlg, int textId, int captionId) {
  plat::DlgMessageBox(&dlg, LoadString(textId), LoadString(captionId), plat::MB_OK | plat::MB_ICONERROR);
}

void DialogKey(plat::Dialog& dlg, intptr_t key, intptr_t escapeResult, int helpPanel) {
  if (key == plat::DK_ESCAPE) {
    dlg.EndDialog(escapeResult);
  } else if (key == plat::DK_F1) {
    HelpDisplayPanel(helpPanel);
  }
}

// Writes value only on success, so a caller's variable is unchanged after false.
bool ReadUnsigned(const std::string& text, uint32_t max, uint32_t& value) {
  size_t i = text.find_first_not_of(' ');
  const size_t end = text.find_last_not_of(' ');
  if (i == std::string::npos) return false;
  uint64_t v = 0;
  for (; i <= end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    // Checked after each digit, so v stays within 32 bits before the next multiplication and a
    // long entry cannot overflow.
    if (v > max) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}
