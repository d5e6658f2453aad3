// The dialog templates, in dialog units from the top-left corner.
#include "dialogs.h"

using plat::Ctl;
using plat::DlgItem;

namespace {

// A row holds the control id, kind and text, then x, y, width and height. Id 0 is shared by
// several rows, so it cannot pick out one control.
constexpr DlgItem kAbout[] = {
    {0, Ctl::Icon, "", 12, 12, 32, 32},
    {0, Ctl::Label, "Korvel for Linux", 60, 14, 150, 10},
    {DID_CHECK1, Ctl::Label, "", 60, 30, 150, 10},
    {DID_OK, Ctl::DefButton, "OK", 92, 74, 40, 14},
};

// Each group's radio buttons follow it: they form one exclusive set.
constexpr DlgItem kPreferences[] = {
    {0, Ctl::Group, "Default View", 4, 4, 84, 38},
    {420, Ctl::Radio, "Fit to Width", 10, 16, 76, 10},
    {421, Ctl::Radio, "Fit to Window", 10, 28, 76, 10},
    {0, Ctl::Group, "B&W Contrast", 92, 4, 72, 74},
    {422, Ctl::Radio, "Light", 98, 16, 64, 10},
    {423, Ctl::Radio, "Medium", 98, 28, 64, 10},
    {424, Ctl::Radio, "Normal", 98, 40, 64, 10},
    {425, Ctl::Radio, "Dark", 98, 52, 64, 10},
    {426, Ctl::Radio, "Scale to gray", 98, 64, 64, 10},
    {0, Ctl::Group, "User Interface", 4, 46, 84, 58},
    {400, Ctl::Check, "Status Line", 10, 58, 76, 10},
    {401, Ctl::Check, "ToolBar", 10, 69, 76, 10},
    {402, Ctl::Check, "Menu Help", 10, 80, 76, 10},
    {403, Ctl::Check, "ToolBar Help", 10, 91, 76, 10},
    {DID_OK, Ctl::DefButton, "OK", 92, 98, 34, 14},
    {DID_CANCEL, Ctl::Button, "Cancel", 128, 98, 36, 14},
};

// Control ids other than 0 are unique only within one template: DID_CHECK0 is the page entry here,
// while DID_INFO also names labels in the file and colour templates.
constexpr DlgItem kGotoPage[] = {
    {0, Ctl::Label, "Total pages:", 6, 8, 60, 10},
    {DID_INFO, Ctl::Label, "", 70, 8, 50, 10},
    {0, Ctl::Label, "Go to page:", 6, 26, 60, 10},
    {DID_CHECK0, Ctl::Entry, "", 70, 24, 30, 12},
    {DID_OK, Ctl::DefButton, "Ok", 16, 46, 44, 14},
    {DID_CANCEL, Ctl::Button, "Cancel", 72, 46, 44, 14},
};

// Two columns start at x 6 and x 124, with the buttons at 210. Both list boxes run from y 30 for
// 82 units and end at 112, just above the row at 115; a taller list would run into it.
constexpr DlgItem kFile[] = {
    {0, Ctl::Label, "File Name:", 6, 4, 110, 10},
    {DID_NAME, Ctl::Entry, "", 6, 15, 110, 12},
    {DID_FILES, Ctl::ListBox, "", 6, 30, 110, 82},
    {DID_INFO, Ctl::Label, "", 6, 115, 110, 10},
    {DID_TYPES, Ctl::DropDown, "", 6, 126, 110, 14},
    {0, Ctl::Label, "Directories:", 124, 4, 80, 10},
    {DID_CURDIR, Ctl::Label, "", 124, 15, 80, 10},
    {DID_DIRS, Ctl::ListBox, "", 124, 30, 80, 82},
    {0, Ctl::Label, "Drives:", 124, 115, 80, 10},
    {DID_DRIVES, Ctl::DropDown, "", 124, 126, 80, 14},
    {DID_OK, Ctl::DefButton, "Ok", 210, 15, 40, 14},
    {DID_CANCEL, Ctl::Button, "Cancel", 210, 33, 40, 14},
};

// TlmResize reads DID_NAME as the X size and DID_CURDIR as the Y size through kXField and kYField,
// so these ids must change in both places or not at all.
constexpr DlgItem kResize[] = {
    {DID_X_LABEL, Ctl::Label, "X size:", 4, 6, 30, 10},
    {DID_NAME, Ctl::Entry, "", 38, 4, 52, 12},
    {DID_Y_LABEL, Ctl::Label, "Y size:", 4, 20, 30, 10},
    {DID_CURDIR, Ctl::Entry, "", 38, 18, 52, 12},
    {DID_OK, Ctl::DefButton, "OK", 4, 33, 40, 14},
    {DID_CANCEL, Ctl::Button, "Cancel", 50, 33, 40, 14},
};

// Ids 420 to 422 also occur in the preferences and Photo CD templates with other meanings, so an
// id says nothing without its template.
constexpr DlgItem kColorModify[] = {
    {0, Ctl::Label, "Current Bits Per Pel:", 4, 6, 82, 10},
    {DID_INFO, Ctl::Label, "", 90, 6, 36, 10},
    {0, Ctl::Label, "New Bits Per Pel:", 4, 21, 82, 10},
    {DID_TYPES, Ctl::DropDown, "", 90, 19, 36, 14},
    {0, Ctl::Group, "Operation", 4, 36, 122, 50},
    {420, Ctl::Radio, "Best Color Choices", 10, 47, 112, 10},
    {421, Ctl::Radio, "Pattern Dither", 10, 59, 112, 10},
    {422, Ctl::Radio, "Error Diffusion", 10, 71, 112, 10},
    {DID_OK, Ctl::DefButton, "OK", 18, 91, 44, 14},
    {DID_CANCEL, Ctl::Button, "Cancel", 68, 91, 44, 14},
};

// Radio ids run on from 420 to 426 across two sets. Only the Color Depth group row between 424 and
// 425 parts them, so moving it would let a depth choice clear a size choice.
constexpr DlgItem kPhotoCd[] = {
    {0, Ctl::Group, "Image Size", 4, 4, 112, 72},
    {420, Ctl::Radio, "192x128 (base/16)", 10, 15, 102, 10},
    {421, Ctl::Radio, "384x256 (base/4)", 10, 27, 102, 10},
    {422, Ctl::Radio, "768x512 (base)", 10, 39, 102, 10},
    {423, Ctl::Radio, "1536x1024 (4base)", 10, 51, 102, 10},
    {424, Ctl::Radio, "3072x2048 (16base)", 10, 63, 102, 10},
    {0, Ctl::Group, "Color Depth", 120, 4, 98, 38},
    {425, Ctl::Radio, "8-bit Grayscale", 126, 15, 88, 10},
    {426, Ctl::Radio, "24-bit Color", 126, 27, 88, 10},
    {DID_OK, Ctl::DefButton, "OK", 124, 50, 42, 14},
    {DID_CANCEL, Ctl::Button, "Cancel", 172, 50, 42, 14},
    {400, Ctl::Check, "Show options dialog before each image load", 4, 80, 214, 10},
};

// An entry holds the id, title, width and height, then the control rows. About must stay first,
// because DialogTemplate falls back to entry 0 for an id it does not find.
constexpr plat::DlgTemplate kTemplates[] = {
    {DLG_ABOUT, "Korvel for Linux", 224, 98, kAbout},
    {DLG_PREFERENCES, "Preferences", 168, 118, kPreferences},
    {DLG_GOTO_PAGE, "Go to page...", 135, 67, kGotoPage},
    {DLG_FILE, "", 256, 151, kFile},
    {DLG_RESIZE, "Modify Image Size", 96, 49, kResize},
    {DLG_COLOR_MODIFY, "Color Modification", 130, 109, kColorModify},
    {DLG_PHOTOCD, "Photo CD Options", 222, 94, kPhotoCd},
};

}  // namespace

// The returned reference points into the constant table, so it stays valid for the whole run and
// needs no release.
const plat::DlgTemplate& DialogTemplate(int id) {
  for (const plat::DlgTemplate& t : kTemplates)
    if (t.id == id) return t;
  return kTemplates[0];
}
