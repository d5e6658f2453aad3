#include "help.h"

#include <memory>

#include "help_file.h"
#include "help_window.h"

namespace {

struct HelpInstance {
  HelpFile file;
  std::unique_ptr<HelpWindow> window;
};
std::unique_ptr<HelpInstance> gHelp;

HelpWindow* Window() {
  if (!gHelp) return nullptr;
  if (!gHelp->window) gHelp->window = std::make_unique<HelpWindow>(gHelp->file);
  return gHelp->window.get();
}

}  // namespace

bool HelpInitialize(const std::string& programDir) {
  gHelp.reset();
  auto help = std::make_unique<HelpInstance>();
  for (const char* place : {"KORVEL.HLP", "../share/korvel/KORVEL.HLP"}) {
    if (LoadHelpFile(programDir + place, help->file)) {
      gHelp = std::move(help);
      return true;
    }
  }
  return false;
}

bool HelpAvailable() { return gHelp != nullptr; }
void HelpTerminate() { gHelp.reset(); }

void HelpIndex() {
  if (HelpWindow* w = Window()) w->ShowIndex();
}

void HelpContents() {
  if (HelpWindow* w = Window()) w->ShowContents();
}

void HelpExtended() {
  if (HelpWindow* w = Window()) w->ShowPanel(kExtendedHelpPanel);
}

void HelpDisplayPanel(int panel) {
  if (HelpWindow* w = Window()) {
    if (!w->ShowPanel(panel)) w->ShowContents();
  }
}

HelpWindow* HelpWindowInstance() { return gHelp ? gHelp->window.get() : nullptr; }
