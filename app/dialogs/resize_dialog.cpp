/*
 * Lets the user type a new image size. TlmResize shows the current size, checks both entries and
 * writes the result to the caller's ResizeData, which must outlive the dialog. It ends with 1
 * after storing a target and with 0 on Cancel.
 */
#include "dialogs.h"
#include "strings_table.h"

namespace {
constexpr int kPanel = 314;
constexpr int kXField = DID_NAME, kYField = DID_CURDIR;
constexpr uint32_t kMaxSide = 32767;
}  // namespace

bool TlmResize(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t) {
  auto& d = *static_cast<ResizeData*>(dlg.Data());
  switch (msg) {
    case plat::DM_INIT:
      plat::CenterDialog(&dlg);
      dlg.SetItemText(kXField, std::to_string(d.width & 0xFFFF));
      dlg.SetItemText(kYField, std::to_string(d.height & 0xFFFF));
      dlg.SetItemFocus(kXField);
      return true;
    case plat::DM_COMMAND:
      if (p1 == DID_OK) {
        uint32_t w = 0, h = 0;
        // Both entries are checked before either target is written, so a refused value leaves
        // target unchanged and the dialog open; 0 and 32768 are refused, 1 and 32767 pass.
        if (!ReadUnsigned(dlg.ItemText(kXField), 0xFFFF, w) || !ReadUnsigned(dlg.ItemText(kYField), 0xFFFF, h) ||
            w < 1 || w > kMaxSide || h < 1 || h > kMaxSide) {
          DialogErrorBox(dlg, IDS_RESIZE_RANGE, IDS_RESIZE_IMAGE);
          return true;
        }
        d.target[0] = static_cast<uint16_t>(w);
        d.target[1] = static_cast<uint16_t>(h);
        dlg.EndDialog(1);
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

intptr_t RunResize(QWidget* owner, ResizeData& data) {
  return plat::RunDialog(owner, DialogTemplate(DLG_RESIZE), TlmResize, &data);
}
