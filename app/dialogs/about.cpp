/*
 * Shows the About box with its version line, either on request or as a splash that closes itself.
 * RunAbout hands the splash flag to TlmAbout, which starts a timer at DM_INIT. The tick posts the
 * same OK command as the button, so both end the dialog with 1.
 */
#include "dialogs.h"

#ifndef KORVEL_VERSION
#define KORVEL_VERSION "0"
#endif

namespace {
constexpr int kVersionText = DID_CHECK1;
}

std::string AboutVersionText() { return std::string("Version ") + KORVEL_VERSION; }

bool TlmAbout(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t) {
  switch (msg) {
    case plat::DM_INIT:
      plat::CenterDialog(&dlg);
      dlg.SetItemText(kVersionText, AboutVersionText());
      if (static_cast<AboutData*>(dlg.Data())->splash) dlg.StartTimer(kAboutTimer, kAboutSplashMs);
      dlg.SetItemFocus(DID_OK);
      return true;
    case plat::DM_TIMER:
      if (p1 == kAboutTimer) {
        // Stopped before OK is posted, so a repeating timer cannot post it twice.
        dlg.StopTimer(kAboutTimer);
        dlg.PostCommand(DID_OK);
      }
      return true;
    case plat::DM_COMMAND:
      if (p1 == DID_OK) dlg.EndDialog(1);
      return true;
    case plat::DM_KEY:
      if (p1 == plat::DK_ESCAPE) dlg.EndDialog(kAboutEscape);
      return true;  // the About box has no help panel
  }
  return false;
}

intptr_t RunAbout(QWidget* owner, bool splash) {
  AboutData data{splash};
  return plat::RunDialog(owner, DialogTemplate(DLG_ABOUT), TlmAbout, &data);
}
