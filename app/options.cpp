/*
 * Loads and saves the viewer's options and the frame placement through one private profile.
 * LoadOptions fills g_app.Options and the view's contrast, putting a default where a value cannot
 * be read and correcting several that are out of range; SaveOptions writes the same keys back.
 * ReadPlacement fetches the frame's state and rectangle separately, for the caller to apply. Each
 * of the three opens and closes the profile itself, and the program directory must be set
 * beforehand because the profile path is built from it.
 */
#include "options.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "appstate.h"
#include "platform/profile.h"

namespace {

constexpr const char* kViewerApp = "Viewer";
constexpr const char* kOptionsApp = "TALMEX";

// An integer value is read only when it holds exactly four bytes.
bool ReadInt(pf::Profile* p, const char* app, const char* key, uint32_t* out) {
  uint32_t v = 0;
  if (pf::ReadProfileData(p, app, key, &v, sizeof v) != sizeof v) return false;
  *out = v;
  return true;
}

uint32_t IntOr(pf::Profile* p, const char* app, const char* key, uint32_t fallback) {
  uint32_t v = fallback;
  return ReadInt(p, app, key, &v) ? v : fallback;
}

// A text value: at most `size` bytes, NUL-terminated at the buffer's end
// whatever the file holds.
bool ReadText(pf::Profile* p, const char* key, char* buffer, size_t size) {
  // Zeroing first leaves a short value terminated; a value that fills the buffer loses its last
  // byte to the NUL. After a failure the contents do not count, and LoadOptions puts a default in.
  std::memset(buffer, 0, size);
  if (pf::ReadProfileData(p, kOptionsApp, key, buffer, size) < 0) return false;
  buffer[size - 1] = '\0';
  return true;
}

// The batch directories start at the user's home directory.
void DefaultDirectory(char* buffer) {
  const char* home = std::getenv("HOME");
  std::string dir = home && *home ? std::string(home) : std::string();
  if (dir.empty() || dir.back() != '/') dir += "/";
  // A length equal to kBatchDirSize is already too long, since the copy below also needs room for
  // the NUL. Without HOME the result is "/"; "/home/u" becomes "/home/u/".
  if (dir.size() >= kBatchDirSize) dir = "/";
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
}

void WriteInt(pf::Profile* p, const char* app, const char* key, uint32_t v) {
  pf::WriteProfileData(p, app, key, &v, sizeof v);
}

}  // namespace

std::string ProfilePath() { return pf::ProfilePathFor(g_app.ProgramDir, "korvel.ini"); }

void LoadOptions() {
  pf::Profile* p = pf::OpenProfile(ProfilePath());
  OptionsRecord& o = g_app.Options;
  // Bits 1, 2, 4 and 8 are the four switches, so the default 15 turns all of them on; a stored 5
  // would enable just the status line and the menu help.
  uint32_t flags = IntOr(p, kOptionsApp, "OPTIONS", 15);
  o.ShowStatusLine = flags & 1;
  o.ShowToolbar = flags & 2;
  o.ShowMenuHelp = flags & 4;
  o.ShowToolbarHelp = flags & 8;
  o.PcdOptions = IntOr(p, kOptionsApp, "PCD OPTIONS", 18);
  o.PcdShowOptions = IntOr(p, kOptionsApp, "PCD SHOW OPTIONS", 1);
  o.DefaultView = static_cast<int32_t>(IntOr(p, kOptionsApp, "DEFAULT_VIEW", kModeFitWindow));
  g_app.View.Contrast = IntOr(p, kOptionsApp, "CONTRAST", 2);
  o.SaveFileType = static_cast<int32_t>(IntOr(p, kOptionsApp, "FILETYPE", 0));
  o.BatchFlags = IntOr(p, kOptionsApp, "BATCH_FLAGS", 0);
  o.BatchType = static_cast<int32_t>(IntOr(p, kOptionsApp, "BATCH_TYPE", 0));
  if (!ReadText(p, "BATCH_SRC", o.BatchSource, kBatchDirSize)) DefaultDirectory(o.BatchSource);
  if (!ReadText(p, "BATCH_DEST", o.BatchDest, kBatchDirSize)) DefaultDirectory(o.BatchDest);
  if (!ReadText(p, "BATCH_EXT", o.BatchExt, kBatchExtSize)) o.BatchExt[0] = '\0';
  // Range corrections; the two file types index the save tables.
  if (o.DefaultView != kModeFitWidth && o.DefaultView != kModeFitWindow) o.DefaultView = kModeFitWindow;
  if (g_app.View.Contrast > 4) g_app.View.Contrast = 2;
  // The lower bound matters: a stored 0xFFFFFFFF comes back as -1 and becomes type 0 instead of an
  // index before the table.
  if (o.SaveFileType < 0 || o.SaveFileType >= kSaveTypeCount) o.SaveFileType = 0;
  if (o.BatchType < 0 || o.BatchType >= kSaveTypeCount) o.BatchType = 0;
  pf::CloseProfile(p);
}

// With nothing saved these five values are 0, which CreateMainWindow takes as the sign to choose a
// size itself.
pf::WindowPos ReadPlacement() {
  pf::Profile* p = pf::OpenProfile(ProfilePath());
  pf::WindowPos pos;
  pos.flags = IntOr(p, kViewerApp, "state", 0);
  pos.x = static_cast<int32_t>(IntOr(p, kViewerApp, "win_x", 0));
  pos.y = static_cast<int32_t>(IntOr(p, kViewerApp, "win_y", 0));
  pos.cx = static_cast<int32_t>(IntOr(p, kViewerApp, "win_cx", 0));
  pos.cy = static_cast<int32_t>(IntOr(p, kViewerApp, "win_cy", 0));
  pf::CloseProfile(p);
  return pos;
}

void SaveOptions() {
  pf::Profile* p = pf::OpenProfile(ProfilePath());
  pf::WindowPos pos = pf::QueryWindowPos(g_app.Frame);
  if (pos.flags == pf::kSwpMinimize || pos.flags == pf::kSwpMaximize) {
    WriteInt(p, kViewerApp, "state", pos.flags);  // the last normal placement stays
  } else {
    WriteInt(p, kViewerApp, "win_x", pos.x);
    WriteInt(p, kViewerApp, "win_y", pos.y);
    WriteInt(p, kViewerApp, "win_cx", pos.cx);
    WriteInt(p, kViewerApp, "win_cy", pos.cy);
    // State 0 replaces an earlier minimized or maximized state, which would otherwise come back at
    // the next start.
    WriteInt(p, kViewerApp, "state", 0);
  }
  const OptionsRecord& o = g_app.Options;
  WriteInt(p, kOptionsApp, "OPTIONS",
           1 * o.ShowStatusLine + 2 * o.ShowToolbar + 4 * o.ShowMenuHelp + 8 * o.ShowToolbarHelp);
  WriteInt(p, kOptionsApp, "CONTRAST", g_app.View.Contrast);
  WriteInt(p, kOptionsApp, "PCD OPTIONS", o.PcdOptions);
  WriteInt(p, kOptionsApp, "PCD SHOW OPTIONS", o.PcdShowOptions);
  WriteInt(p, kOptionsApp, "DEFAULT_VIEW", o.DefaultView);
  WriteInt(p, kOptionsApp, "FILETYPE", o.SaveFileType);
  pf::WriteProfileData(p, kOptionsApp, "BATCH_SRC", o.BatchSource, kBatchDirSize);
  pf::WriteProfileData(p, kOptionsApp, "BATCH_DEST", o.BatchDest, kBatchDirSize);
  WriteInt(p, kOptionsApp, "BATCH_TYPE", o.BatchType);
  pf::WriteProfileData(p, kOptionsApp, "BATCH_EXT", o.BatchExt, kBatchExtSize);
  WriteInt(p, kOptionsApp, "BATCH_FLAGS", o.BatchFlags);
  pf::CloseProfile(p);
}
