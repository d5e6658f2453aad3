/*
 * Owns the one help instance: the parsed file, its window and an application-wide F1 filter.
 * HelpInitialize must succeed before requests have an effect; the window is then built by the
 * first request and reused. HelpTerminate drops all three and has to run while the QApplication
 * still exists, since the window is a widget.
 */
#include "help.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include <memory>

#include "help_file.h"
#include "help_window.h"

namespace {

constexpr int kFirstMenuPanel = 300, kLastMenuPanel = 345;

// F1 on a highlighted menu item shows the panel of its command (the menu
// items carry their command id as data).
struct MenuF1Filter : QObject {
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
    auto* menu = qobject_cast<QMenu*>(watched);
    QAction* item = menu ? menu->activeAction() : nullptr;
    if (!item) return false;
    bool ok = false;
    const int id = item->data().toInt(&ok);
    // Items without a number, or with an id outside the panel range, return false so that the key
    // event goes on to its normal receiver.
    if (!ok || id < kFirstMenuPanel || id > kLastMenuPanel) return false;
    HelpDisplayPanel(id);
    return true;
  }
};

struct HelpInstance {
  HelpFile file;
  std::unique_ptr<HelpWindow> window;
  MenuF1Filter menuF1;
  HelpInstance() {
    if (qApp) qApp->installEventFilter(&menuF1);
  }
  ~HelpInstance() {
    if (qApp) qApp->removeEventFilter(&menuF1);
  }
};
std::unique_ptr<HelpInstance> gHelp;

HelpWindow* Window() {
  if (!gHelp) return nullptr;
  if (!gHelp->window) gHelp->window = std::make_unique<HelpWindow>(gHelp->file);
  return gHelp->window.get();
}

}  // namespace

bool HelpInitialize(const std::string& programDir) {
  // The old instance goes first, so a failed reload leaves help unavailable rather than showing
  // the former file.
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
    // A panel number the file lacks opens the contents instead, so F1 in a dialog still brings up
    // the window.
    if (!w->ShowPanel(panel)) w->ShowContents();
  }
}

HelpWindow* HelpWindowInstance() { return gHelp ? gHelp->window.get() : nullptr; }
