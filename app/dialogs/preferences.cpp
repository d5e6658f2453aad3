/*
 * Edits the viewer's preferences and puts changes into effect at once. Init sets the controls from
 * the values the caller points to; on OK, Apply writes them back and uses the caller's callbacks
 * to redraw the page, switch the tool bar and redo the layout. Cancel and Escape skip Apply.
 */
#include "dialogs.h"

namespace {

constexpr int kPanel = 335;
constexpr int kFitWidth = 420, kFitWindow = 421, kContrast0 = 422;
constexpr int kStatusLine = 400, kToolbar = 401, kMenuHelp = 402, kToolbarHelp = 403;
constexpr int32_t kViewFitWidth = 330, kViewFitWindow = 331;

void Init(plat::Dialog& dlg, const PreferencesData& d) {
  plat::CenterDialog(&dlg);
  dlg.SetChecked(kStatusLine, *d.statusLine);
  dlg.SetChecked(kToolbar, *d.toolbar);
  dlg.SetChecked(kMenuHelp, *d.menuHelp);
  dlg.SetChecked(kToolbarHelp, *d.toolbarHelp);
  dlg.SetChecked(*d.defaultView == kViewFitWidth ? kFitWidth : kFitWindow, true);
  // A stored contrast above 4 has no button and shows as 2, so a plain OK then replaces it with 2.
  const uint32_t contrast = *d.contrast <= 4 ? *d.contrast : 2;
  dlg.SetChecked(kContrast0 + static_cast<int>(contrast), true);
}

void Apply(plat::Dialog& dlg, PreferencesData& d) {
  // The default view applies to pages loaded later; the current view stays.
  *d.defaultView = dlg.IsChecked(kFitWidth) ? kViewFitWidth : kViewFitWindow;
  uint32_t contrast = *d.contrast;
  for (uint32_t i = 0; i <= 4; ++i)
    if (dlg.IsChecked(kContrast0 + static_cast<int>(i))) contrast = i;
  // The redraw is skipped when the contrast is unchanged. It takes no argument, so the new value
  // has to be stored before the call.
  if (contrast != *d.contrast) {
    *d.contrast = contrast;
    if (d.pageLoaded && d.redrawPage) d.redrawPage();
  }
  bool relayout = false;
  if (dlg.IsChecked(kStatusLine) != *d.statusLine) {
    *d.statusLine = dlg.IsChecked(kStatusLine);
    relayout = true;
  }
  *d.toolbar = dlg.IsChecked(kToolbar);
  // Compares the choice with the bar actually present, not with the old setting, so a mismatch is
  // corrected even if the box was not touched.
  const bool shown = d.toolbarShown && d.toolbarShown();
  if (shown != *d.toolbar) {
    if (d.showToolbar) d.showToolbar(*d.toolbar);
    relayout = true;
  }
  // Done once, after the status line and tool bar are both settled, so one pass covers either
  // change.
  if (relayout && d.relayout) d.relayout();
  *d.menuHelp = dlg.IsChecked(kMenuHelp);
  *d.toolbarHelp = dlg.IsChecked(kToolbarHelp);
}

}  // namespace

bool TlmPreferences(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t) {
  auto& d = *static_cast<PreferencesData*>(dlg.Data());
  switch (msg) {
    case plat::DM_INIT:
      Init(dlg, d);
      return true;
    case plat::DM_COMMAND:
      if (p1 == DID_OK) Apply(dlg, d);
      if (p1 == DID_OK || p1 == DID_CANCEL) dlg.EndDialog(1);
      return true;
    case plat::DM_KEY:
      DialogKey(dlg, p1, 0, kPanel);
      return true;
  }
  return false;
}

intptr_t RunPreferences(QWidget* owner, PreferencesData& data) {
  return plat::RunDialog(owner, DialogTemplate(DLG_PREFERENCES), TlmPreferences, &data);
}
