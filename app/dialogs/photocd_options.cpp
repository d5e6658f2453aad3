/*
 * Edits the Photo CD settings: a size, a colour depth and a show flag. TlmPhotoCdOptions unpacks
 * two indices from one word into radio buttons at DM_INIT and packs them again on OK. It writes
 * through the caller's pointers only on OK, so Cancel and Escape leave the settings alone.
 */
#include "dialogs.h"

namespace {

constexpr int kPanel = 340;
constexpr int kSize0 = 420, kSizeCount = 5;
constexpr int kDepth0 = 425, kDepthCount = 2;
constexpr int kShow = 400;
// 768 x 512, 24-bit colour: what a setting outside the buttons falls back to.
constexpr int kDefaultSize = 2, kDefaultDepth = 1;

int CheckedIndex(plat::Dialog& dlg, int first, int count, int fallback) {
  for (int i = 0; i < count; ++i)
    if (dlg.IsChecked(first + i)) return i;
  return fallback;
}

}  // namespace

bool TlmPhotoCdOptions(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t) {
  auto& d = *static_cast<PhotoCdData*>(dlg.Data());
  switch (msg) {
    case plat::DM_INIT: {
      plat::CenterDialog(&dlg);
      // For example 18 is 0x12: size index 2 and depth index 1.
      const int size = static_cast<int>(*d.options & 15), depth = static_cast<int>((*d.options >> 4) & 15);
      dlg.SetChecked(kSize0 + (size < kSizeCount ? size : kDefaultSize), true);
      dlg.SetChecked(kDepth0 + (depth < kDepthCount ? depth : kDefaultDepth), true);
      dlg.SetChecked(kShow, *d.showOptions != 0);
      return true;
    }
    case plat::DM_COMMAND:
      // The shift binds tighter than the |, so only the depth index moves: size 3 with depth 1
      // gives 3 | 16 = 19.
      if (p1 == DID_OK) {
        *d.options = static_cast<uint32_t>(CheckedIndex(dlg, kSize0, kSizeCount, kDefaultSize) |
                                           CheckedIndex(dlg, kDepth0, kDepthCount, kDefaultDepth) << 4);
        *d.showOptions = dlg.IsChecked(kShow) ? 1 : 0;
      }
      // Cancel also returns 1, so the result does not tell whether anything was stored.
      if (p1 == DID_OK || p1 == DID_CANCEL) dlg.EndDialog(1);
      return true;
    case plat::DM_KEY:
      DialogKey(dlg, p1, 0, kPanel);
      return true;
  }
  return false;
}

intptr_t RunPhotoCdOptions(QWidget* owner, PhotoCdData& data) {
  return plat::RunDialog(owner, DialogTemplate(DLG_PHOTOCD), TlmPhotoCdOptions, &data);
}
