// The program's string table: every text a message box or the status line
// shows, by number. Library results are shown as 800 + ImgResult (791..799).
#pragma once

#include <string>

// The text of string `id`, or "" for a number the table does not hold.
std::string LoadString(int id);

// Numbers the code refers to by name.
enum StringId : int {
  IDS_MENU_HELP_BASE = 310,     // + command id 300..345: the status-line help of a menu item
  IDS_TOOLBAR_HELP_BASE = 660,  // + button index 0..15: the fly-over help of a tool bar button
  IDS_ALREADY_FAX = 708,
  IDS_SCALE_ERROR = 709,
  IDS_ROTATE = 711,
  IDS_INVALID_PAGE = 713,
  IDS_FAX_WIDTH_ONLY = 714,
  IDS_SAVE_ERROR = 715,
  IDS_LOAD_ERROR = 717,
  IDS_SELECTION_OUTSIDE = 721,
  IDS_CROP_ERROR = 722,
  IDS_NO_PRINTERS = 723,
  IDS_PRINT = 724,
  IDS_FILE_NOT_FOUND = 725,
  IDS_RESIZE_RANGE = 728,
  IDS_RESIZE_IMAGE = 729,
  IDS_HELP_NOT_AVAILABLE = 730,
  IDS_HELP = 731,
  IDS_INVALID_DRIVE = 732,
  IDS_OVERWRITE = 733,
  IDS_COPY_ERROR = 734,
  IDS_DEPTHS_EQUAL = 735,
  IDS_MODIFY_COLORS = 736,
  IDS_DEPTH_NOT_SUPPORTED = 737,
  IDS_NAME_TOO_LONG = 738,
  IDS_RESULT_BASE = 800,  // + ImgResult (-9..-1)
};
