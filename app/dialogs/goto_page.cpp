/*
 * Asks for a page number and stores it in the caller's currentPage before checking its range. OK
 * ends the dialog with 1 only for a page from 1 to pageCount; otherwise the box stays open. A
 * refused number remains stored, so the caller has to restore the old one on cancel.
 */
#include "platform/dialog_message.h"
#include "dialogs.h"
#include "strings_table.h"

namespace {
constexpr int kPanel = 328;
constexpr int kPageField = DID_CHECK0;
}  // namespace

bool GotoPage(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t) {
  auto& d = *static_cast<GotoPageData*>(dlg.Data());
  switch (msg) {
    case plat::DM_INIT:
      plat::CenterDialog(&dlg);
      dlg.SetItemText(DID_INFO, std::to_string(static_cast<uint32_t>(d.pageCount)));
      // Three characters match the 999 passed to ReadUnsigned below.
      dlg.SetTextLimit(kPageField, 3);
      dlg.SetItemFocus(kPageField);
      return true;
    case plat::DM_COMMAND:
      if (p1 == DID_OK) {
        uint32_t page;
        // An empty field keeps the current page, so nothing will be loaded.
        if (ReadUnsigned(dlg.ItemText(kPageField), 999, page)) *d.currentPage = static_cast<int32_t>(page);
        // Tests the stored value, not the text. With 5 pages, 0 and 7 are refused.
        if (*d.currentPage < 1 || *d.currentPage > d.pageCount) {
          plat::DlgMessageBox(&dlg, LoadString(IDS_INVALID_PAGE), "", plat::MB_OK | plat::MB_ICONERROR);
          dlg.SetItemFocus(kPageField);
          return true;
        }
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

intptr_t RunGotoPage(QWidget* owner, GotoPageData& data) {
  return plat::RunDialog(owner, DialogTemplate(DLG_GOTO_PAGE), GotoPage, &data);
}
