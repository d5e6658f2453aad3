// Open and Save As: one template, two procedures. The name typed is used as a
// path only: it is a drive (a letter and a colon), a directory, a pattern for
// the file list, or a file; nothing else is read into it.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/filetypes.h"
#include "core/imglib.h"
#include "platform/dialog_message.h"
#include "dialogs.h"
#include "strings_table.h"

namespace fs = std::filesystem;

namespace {

constexpr int kOpenPanel = 301;
constexpr int kSaveAsPanel = 303;

FileDialogData& DataOf(plat::Dialog& dlg) { return *static_cast<FileDialogData*>(dlg.Data()); }

// There are no drive letters: the drive list offers the root and the home
// directory, and selecting one makes it the current directory.
std::vector<std::string> Drives() {
  std::vector<std::string> drives{"/"};
  const char* home = std::getenv("HOME");
  if (home && *home == '/' && std::string(home) != "/") drives.emplace_back(home);
  return drives;
}

// The drive entry the current directory lies on: the longest that contains it.
int CurrentDrive(const std::vector<std::string>& drives) {
  std::error_code ec;
  const std::string cwd = fs::current_path(ec).string();
  int best = 0;
  for (size_t i = 1; i < drives.size(); ++i) {
    const std::string& d = drives[i];
    if (cwd.compare(0, d.size(), d) == 0 && (cwd.size() == d.size() || cwd[d.size()] == '/'))
      best = static_cast<int>(i);
  }
  return best;
}

// Ascending, letters of either case alike, then by bytes.
bool NameBefore(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

bool IsDriveText(const std::string& text) { return text.size() == 2 && text[1] == ':'; }
bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

void ChangeDirectory(const std::string& dir) {
  std::error_code ec;  // failures are not reported: the lists show whatever is current
  fs::current_path(dir, ec);
}

// The name in the field; a name picked from the list keeps its exact bytes
// while the field still shows it.
std::string NameField(plat::Dialog& dlg) {
  const std::string text = dlg.ItemText(DID_NAME);
  const std::string& picked = DataOf(dlg).picked;
  return !picked.empty() && text == plat::ShownText(picked) ? picked : text;
}

void BackToName(plat::Dialog& dlg) {
  dlg.SetItemFocus(DID_NAME);
  dlg.SelectAllText(DID_NAME);
}

void Init(plat::Dialog& dlg, bool saveAs) {
  FileDialogData& d = DataOf(dlg);
  plat::CenterDialog(&dlg);
  dlg.SetItemText(DID_INFO, saveAs ? "Save File as Type:" : "List Files of Type:");
  dlg.SetTitle(saveAs ? "Save As" : "Open");
  d.pattern = "*.*";
  FillFileLists(dlg);
  if (saveAs) {
    for (int t = 0; t < kSaveTypeCount; ++t) dlg.ListInsert(DID_TYPES, kFileTypes[t].name, false);
    const int32_t chosen = *d.fileTypeSetting;
    dlg.ListSelect(DID_TYPES, chosen >= 0 && chosen < kSaveTypeCount ? chosen : 0, false);
  } else {
    dlg.ListInsert(DID_TYPES, "(Determine File Format)", false);
    dlg.ListSelect(DID_TYPES, 0, false);
  }
  dlg.setFocus();
  const std::vector<std::string> drives = Drives();
  for (const std::string& drive : drives) dlg.ListInsert(DID_DRIVES, drive, false);
  dlg.ListSelect(DID_DRIVES, CurrentDrive(drives), false);
  // Longer names than a path can hold are refused on Ok with a message; a
  // limit here would cut a pasted name silently.
  dlg.SetItemFocus(DID_NAME);
}

// Drive, directory and pattern: the cases both modes share. Returns true when
// the text was one of them (the dialog stays open).
bool Navigate(plat::Dialog& dlg, const std::string& text, int badDriveText) {
  if (IsDriveText(text)) {
    plat::DlgMessageBox(&dlg, LoadString(badDriveText), text, plat::MB_OK | plat::MB_ICONERROR);
    return true;
  }
  std::error_code ec;
  if (!text.empty() && fs::is_directory(text, ec)) {
    ChangeDirectory(text);
    FillFileLists(dlg);
    return true;
  }
  if (HasWildcard(text)) {
    DataOf(dlg).pattern = text;
    FillFileLists(dlg);
    return true;
  }
  return false;
}

bool NameTooLong(plat::Dialog& dlg, const std::string& text) {
  if (text.size() <= kMaxPathLength) return false;
  plat::DlgMessageBox(&dlg, LoadString(IDS_NAME_TOO_LONG), dlg.windowTitle().toStdString(),
                      plat::MB_OK | plat::MB_ICONERROR);
  return true;
}

void OkOpen(plat::Dialog& dlg) {
  const std::string text = NameField(dlg);
  if (NameTooLong(dlg, text)) return BackToName(dlg);
  if (Navigate(dlg, text, IDS_FILE_NOT_FOUND)) return BackToName(dlg);
  std::error_code ec;
  if (!text.empty() && fs::is_regular_file(text, ec)) {
    DataOf(dlg).name = text;
    dlg.EndDialog(dlg.ListSelection(DID_TYPES));
    return;
  }
  plat::DlgMessageBox(&dlg, LoadString(IDS_FILE_NOT_FOUND), text, plat::MB_OK | plat::MB_ICONERROR);
  BackToName(dlg);
}

void OkSaveAs(plat::Dialog& dlg) {
  FileDialogData& d = DataOf(dlg);
  const int32_t type = dlg.ListSelection(DID_TYPES);
  *d.fileTypeSetting = type;  // kept even when nothing is saved
  if (!SaveDepthAllowed(type, d.pageBitsPerPixel)) {
    DialogErrorBox(dlg, IDS_DEPTH_NOT_SUPPORTED, IDS_SAVE_ERROR);
    return;
  }
  const std::string text = NameField(dlg);
  if (NameTooLong(dlg, text)) return BackToName(dlg);
  if (Navigate(dlg, text, IDS_INVALID_DRIVE)) return BackToName(dlg);
  if (text.empty()) return BackToName(dlg);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(text, ec)) &&
      plat::DlgMessageBox(&dlg, LoadString(IDS_OVERWRITE), text, plat::MB_YESNO) != plat::MBID_YES)
    return BackToName(dlg);
  d.name = text;
  dlg.EndDialog(type);
}

bool FileDialogProc(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t p2, bool saveAs) {
  switch (msg) {
    case plat::DM_INIT:
      Init(dlg, saveAs);
      return true;
    case plat::DM_CONTROL:
      if (p1 == DID_DIRS && p2 == plat::DN_ENTER) {
        const int at = dlg.ListSelection(DID_DIRS);
        if (at >= 0) ChangeDirectory(dlg.ListItem(DID_DIRS, at));
        FillFileLists(dlg);
      } else if (p1 == DID_DRIVES && p2 == plat::DN_SELECT) {
        const int at = dlg.ListSelection(DID_DRIVES);
        if (at >= 0) ChangeDirectory(dlg.ListItem(DID_DRIVES, at));
        FillFileLists(dlg);
      } else if (p1 == DID_FILES && (p2 == plat::DN_SELECT || p2 == plat::DN_ENTER)) {
        const int at = dlg.ListSelection(DID_FILES);
        if (at >= 0) {
          DataOf(dlg).picked = dlg.ListItem(DID_FILES, at);
          dlg.SetItemText(DID_NAME, DataOf(dlg).picked);
        }
        if (p2 == plat::DN_ENTER) dlg.ClickButton(DID_OK);
      }
      return true;
    case plat::DM_COMMAND:
      if (p1 == DID_OK) saveAs ? OkSaveAs(dlg) : OkOpen(dlg);
      else if (p1 == DID_CANCEL) dlg.EndDialog(kFileDialogCancel);
      return true;
    case plat::DM_KEY:
      DialogKey(dlg, p1, kFileDialogCancel, saveAs ? kSaveAsPanel : kOpenPanel);
      return true;
  }
  return false;
}

}  // namespace

bool MatchPattern(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;  // every name, with or without an extension
  // Iterative wildcard match with one backtrack point for the last "*".
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void FillFileLists(plat::Dialog& dlg) {
  FileDialogData& d = DataOf(dlg);
  dlg.ListClear(DID_FILES);
  dlg.ListClear(DID_DIRS);
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  dlg.SetItemText(DID_CURDIR, cwd.string());
  std::vector<std::string> dirs, files;
  if (cwd != cwd.root_path()) dirs.emplace_back("..");
  // Hidden entries (names starting with ".") are listed in neither list.
  for (fs::directory_iterator it(".", fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kindError;
    if (it->is_directory(kindError)) dirs.push_back(std::move(name));
    else if (it->is_regular_file(kindError) && MatchPattern(d.pattern, name)) files.push_back(std::move(name));
  }
  // Sorted once here: inserting each name in order would be quadratic in a
  // large directory.
  for (auto* names : {&dirs, &files}) std::sort(names->begin(), names->end(), NameBefore);
  for (const std::string& n : dirs) dlg.ListInsert(DID_DIRS, n, false);
  for (const std::string& n : files) dlg.ListInsert(DID_FILES, n, false);
}

bool TlmFileOpen(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t p2) {
  return FileDialogProc(dlg, msg, p1, p2, false);
}

bool TlmFileSaveAs(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t p2) {
  return FileDialogProc(dlg, msg, p1, p2, true);
}

intptr_t RunFileOpen(QWidget* owner, FileDialogData& data) {
  return plat::RunDialog(owner, DialogTemplate(DLG_FILE), TlmFileOpen, &data);
}

intptr_t RunFileSaveAs(QWidget* owner, FileDialogData& data) {
  return plat::RunDialog(owner, DialogTemplate(DLG_FILE), TlmFileSaveAs, &data);
}
