/*
 * Runs the dialogs behind the main window's commands and turns their results into work on g_app.
 * Typically a command fills a data record, runs the dialog modally and, if it was not cancelled,
 * opens the document, starts a save or posts an operation. Preferences and Photo CD Options
 * instead get pointers into g_app, so those dialogs write the settings themselves.
 */
#include "commands.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "appstate.h"
#include "dialogs.h"
#include "display.h"
#include "mainwnd.h"
#include "toolbar.h"

namespace {

QWidget* Owner() { return plat::OwnerWidget(g_app.Client); }
pf::Param ClientParam() { return reinterpret_cast<pf::Param>(g_app.Client); }

}  // namespace

void OpenCommand() {
  pf::SetFocus(g_app.Client);
  FileDialogData data;
  if (RunFileOpen(Owner(), data) >= kFileDialogCancel) return;
  // The document keeps its directory: later pages are read from the same file
  // even after a later Open or Save As walked elsewhere.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(data.name, ec);
  // If no absolute path can be formed, the name is used as chosen.
  if (SetDocumentName(g_app.Frame, ec ? data.name : full.string())) OpenDocument(g_app.Frame);
}

void SaveAsCommand() {
  pf::SetFocus(g_app.Client);
  if (!g_app.PageLoaded) return;
  FileDialogData data;
  data.pageBitsPerPixel = g_app.Page.BitsPerPixel;
  data.fileTypeSetting = &g_app.Options.SaveFileType;
  const intptr_t type = RunFileSaveAs(Owner(), data);
  if (type >= kFileDialogCancel) return;
  // The dialog refuses names longer than SaveName holds.
  std::memcpy(g_app.SaveName, data.name.c_str(), data.name.size() + 1);
  StartSave(static_cast<int>(type));
}

void ResizeCommand() {
  if (!g_app.PageLoaded) return;
  ResizeData data{g_app.Page.Width, g_app.Page.Height};
  if (RunResize(Owner(), data) == 0) return;
  // Stored before posting, because the message carries only the client window and not the size.
  g_app.ResizeTarget.Width = data.target[0];
  g_app.ResizeTarget.Height = data.target[1];
  PostOperation(314, 0, ClientParam());
}

void GotoPageCommand() {
  pf::SetFocus(g_app.Client);
  if (g_app.File.PageCount < 2) return;
  // The dialog writes straight into CurrentPage, even a number it then refuses. On page 2 of 5,
  // entering 9 and then cancelling leaves 9 there until the last line puts 2 back.
  const int32_t remembered = g_app.File.CurrentPage;
  GotoPageData data{&g_app.File.CurrentPage, g_app.File.PageCount};
  const intptr_t go = RunGotoPage(Owner(), data);
  // Choosing the page that is already current posts nothing, so it is not loaded again.
  if (go != 0 && g_app.File.CurrentPage != remembered) PostOperation(301, 0, ClientParam());
  else g_app.File.CurrentPage = remembered;
}

void PreferencesCommand() {
  PreferencesData data;
  data.defaultView = &g_app.Options.DefaultView;
  data.contrast = &g_app.View.Contrast;
  data.statusLine = &g_app.Options.ShowStatusLine;
  data.toolbar = &g_app.Options.ShowToolbar;
  data.menuHelp = &g_app.Options.ShowMenuHelp;
  data.toolbarHelp = &g_app.Options.ShowToolbarHelp;
  data.pageLoaded = g_app.PageLoaded;
  // Asks for the first button's window rather than the option, since the two can differ.
  data.toolbarShown = [] { return g_app.Toolbar.Buttons[0] != nullptr; };
  data.showToolbar = [](bool on) {
    if (on) {
      CreateToolbar(g_app.Client);
      SetToolbarStates();
    } else {
      DestroyToolbar();
    }
  };
  // Must not run with LibraryLock held: a std::mutex cannot be taken twice by the same thread.
  data.redrawPage = [] {
    CreateDisplayBitmap();  // both take the library lock themselves
    RefreshDisplay();
    pf::InvalidateRect(g_app.Client, nullptr, false);
  };
  data.relayout = [] {
    const int cx = pf::WindowWidth(g_app.Client), cy = pf::WindowHeight(g_app.Client);
    // The size is unchanged; the message only makes the client lay itself out again around the
    // status line and tool bar.
    pf::SendMsg(g_app.Client, pf::kMsgSize, pf::MakeParam(cx, cy), pf::MakeParam(cx, cy));
  };
  // The result is not needed: OK has already applied the choices through the pointers and
  // callbacks.
  RunPreferences(Owner(), data);
}

void ColorModifyCommand() {
  if (!g_app.PageLoaded) return;
  ColorModifyData data{g_app.Page.BitsPerPixel};
  const intptr_t request = RunColorModify(Owner(), data);
  // The worker takes the request as the operation's second parameter.
  if (request != 0) PostOperation(337, 0, static_cast<pf::Param>(request));
}

void PhotoCdOptionsCommand() {
  PhotoCdData data{&g_app.Options.PcdOptions, &g_app.Options.PcdShowOptions};
  RunPhotoCdOptions(Owner(), data);
}

// Without the splash flag no timer runs, so the box stays until the user closes it.
void AboutCommand() { RunAbout(Owner(), false); }
