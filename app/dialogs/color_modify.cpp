/*
 * Asks for a new colour depth and a method and packs both into the dialog's single integer result.
 * RunColorModify runs TlmColorModify over the caller's record, which supplies the current depth.
 * OK refuses a depth equal to it and leaves the box open.
 */
#include "dialogs.h"
#include "strings_table.h"

namespace {
constexpr int kPanel = 337;
constexpr int kMethod0 = 420, kMethodCount = 3;
}  // namespace

bool TlmColorModify(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t) {
  auto& d = *static_cast<ColorModifyData*>(dlg.Data());
  switch (msg) {
    case plat::DM_INIT:
      plat::CenterDialog(&dlg);
      dlg.SetItemText(DID_INFO, std::to_string(d.bitsPerPixel));
      for (const char* depth : {"1", "4", "8", "24"}) dlg.ListInsert(DID_TYPES, depth, false);
      dlg.ListSelect(DID_TYPES, 0, false);
      dlg.SetChecked(kMethod0, true);
      return true;
    case plat::DM_COMMAND:
      if (p1 == DID_OK) {
        // The list holds only the four depths, so its text is always digits.
        const std::string text = dlg.ItemText(DID_TYPES).substr(0, 31);
        uint32_t n = 0;
        for (char c : text) n = n * 10 + static_cast<uint32_t>(c - '0');
        if (n == d.bitsPerPixel) {
          DialogErrorBox(dlg, IDS_DEPTHS_EQUAL, IDS_MODIFY_COLORS);
          return true;
        }
        // The value 3 stands for no button checked; counting down lets the lowest checked button
        // win.
        int method = kMethodCount;
        for (int i = kMethodCount - 1; i >= 0; --i)
          if (dlg.IsChecked(kMethod0 + i)) method = i;
        // Depth 8 with method 1 gives 8 * 256 + 1 = 2049. The depths start at 1, so no choice
        // collides with the 0 of Cancel.
        dlg.EndDialog(static_cast<intptr_t>(n) * 256 + method);
      } else if (p1 == DID_CANCEL) {
        dlg.EndDialog(0);
      }
      return true;
    case plat::DM_KEY:
      DialogKey(dlg, p1, 0, kPanel);
      return true;
  }
  return false;
}

intptr_t RunColorModify(QWidget* owner, ColorModifyData& data) {
  return plat::RunDialog(owner, DialogTemplate(DLG_COLOR_MODIFY), TlmColorModify, &data);
}
