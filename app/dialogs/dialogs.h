// The application's dialogs: Open and Save As over one template, Go to page,
// Preferences, Photo CD Options, Modify Image Size, Color Modification and
// About. Each Run* function runs its dialog modally over `owner` with the
// procedure named after it and returns the dialog's result; the data record
// carries what the dialog reads and, on success, what it chose.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/dialog.h"

// Dialog templates.
enum DialogId {
  DLG_ABOUT = 500,
  DLG_PREFERENCES = 501,
  DLG_GOTO_PAGE = 504,
  DLG_FILE = 506,
  DLG_RESIZE = 511,
  DLG_COLOR_MODIFY = 514,
  DLG_PHOTOCD = 515,
};

// Control ids shared by the templates.
enum ControlId {
  DID_X_LABEL = 103,
  DID_Y_LABEL = 104,
  DID_CHECK0 = 400,  // also the Go to page entry field
  DID_CHECK1 = 401,
  DID_CHECK2 = 402,
  DID_CHECK3 = 403,
  DID_INFO = 406,
  DID_TYPES = 412,
  DID_FILES = 413,
  DID_DIRS = 414,
  DID_DRIVES = 415,
  DID_NAME = 416,
  DID_CURDIR = 417,  // also the Y size entry field
  DID_RADIO0 = 420,
  DID_OK = 502,
  DID_CANCEL = 503,
};

// Results shared by several dialogs.
constexpr intptr_t kFileDialogCancel = 99;
constexpr intptr_t kAboutEscape = 99;

const plat::DlgTemplate& DialogTemplate(int id);

// Open and Save As (template 506).
struct FileDialogData {
  // Save As: the page's depth (checked against the chosen type) and the
  // FILETYPE setting, which preselects the type and takes the choice.
  uint32_t pageBitsPerPixel = 0;
  int32_t* fileTypeSetting = nullptr;
  // Out: the name chosen, exactly as typed or picked.
  std::string name;
  // The pattern the file list shows; every opening starts with "*.*".
  std::string pattern = "*.*";
  // The exact bytes of the name last picked from the file list.
  std::string picked;
};
bool TlmFileOpen(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t p2);
bool TlmFileSaveAs(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t p2);
// Refills the directory and file lists and the current-directory label.
void FillFileLists(plat::Dialog& dlg);
// 0 when a file was chosen, 99 when cancelled.
intptr_t RunFileOpen(QWidget* owner, FileDialogData& data);
// The chosen FileType (0..19), 99 when cancelled.
intptr_t RunFileSaveAs(QWidget* owner, FileDialogData& data);
// True when `name` matches the dialog pattern: "*" any run of characters,
// "?" one character, letters in either case; "*.*" matches every name.
bool MatchPattern(const std::string& pattern, const std::string& name);

// Go to page (template 504): 1 = go, 0 = cancel. CurrentPage is written even
// when the dialog is cancelled; the caller keeps the value to restore.
struct GotoPageData {
  int32_t* currentPage = nullptr;
  int32_t pageCount = 0;
};
bool GotoPage(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t p2);
intptr_t RunGotoPage(QWidget* owner, GotoPageData& data);

// Preferences (template 501): 1 for OK and Cancel, 0 for Escape. OK applies
// the choices at once through the main window's actions.
struct PreferencesData {
  int32_t* defaultView = nullptr;  // 330 Fit to Width, 331 Fit to Window
  uint32_t* contrast = nullptr;    // 0..4
  bool* statusLine = nullptr;
  bool* toolbar = nullptr;
  bool* menuHelp = nullptr;
  bool* toolbarHelp = nullptr;
  bool pageLoaded = false;
  std::function<bool()> toolbarShown;
  std::function<void(bool)> showToolbar;  // true: create it and set its button states
  std::function<void()> redrawPage;       // rebuild the display bitmap, render, repaint
  std::function<void()> relayout;         // size message with the client's size
};
bool TlmPreferences(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t p2);
intptr_t RunPreferences(QWidget* owner, PreferencesData& data);

// Photo CD Options (template 515): 1 for OK and Cancel, 0 for Escape.
struct PhotoCdData {
  uint32_t* options = nullptr;  // low 4 bits: size index, bits 4..7: colour index
  uint32_t* showOptions = nullptr;
};
bool TlmPhotoCdOptions(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t p2);
intptr_t RunPhotoCdOptions(QWidget* owner, PhotoCdData& data);

// Modify Image Size (template 511): 1 = resize to `target`, 0 = cancel.
struct ResizeData {
  uint32_t width = 0, height = 0;
  uint16_t target[2] = {0, 0};  // out: ResizeTarget
};
bool TlmResize(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t p2);
intptr_t RunResize(QWidget* owner, ResizeData& data);

// Color Modification (template 514): new depth * 256 + method, 0 = cancel.
struct ColorModifyData {
  uint32_t bitsPerPixel = 0;
};
bool TlmColorModify(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t p2);
intptr_t RunColorModify(QWidget* owner, ColorModifyData& data);

// About (template 500): 1 = OK, 99 = Escape. With `splash` the box closes by
// itself after two seconds.
constexpr int kAboutTimer = 1;
constexpr int kAboutSplashMs = 2000;
struct AboutData {
  bool splash = false;
};
bool TlmAbout(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t p2);
intptr_t RunAbout(QWidget* owner, bool splash);
std::string AboutVersionText();

// Shared by the procedures.
// The error box of the dialogs: string `textId`, caption string `captionId`.
void DialogErrorBox(plat::Dialog& dlg, int textId, int captionId);
// The keys every dialog handles alike: Escape ends it with `escapeResult`,
// F1 shows its help panel and leaves it open.
void DialogKey(plat::Dialog& dlg, intptr_t key, intptr_t escapeResult, int helpPanel);
// An unsigned number of at most `max`, digits only (spaces around allowed);
// false for an empty field, other characters or a larger value.
bool ReadUnsigned(const std::string& text, uint32_t max, uint32_t& value);
