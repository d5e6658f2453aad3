// Message boxes on the main thread.
#include <QMessageBox>
#include <mutex>

#include "internal.h"
#include "msgbox.h"

namespace pf {

namespace {
// Asks the user a question from whichever thread calls and returns the button as a kMbid value.
// The hook, if one is set, answers in place of a real QMessageBox; either way the work runs on the
// main thread.
std::mutex g_hookMutex;
testing::MessageBoxHook g_hook;
}  // namespace

int MessageBox(Window owner, const std::string& text, const std::string& caption, uint32_t style) {
  int answer = kMbidOk;
  testing::MessageBoxHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    // Copied so that the lock is not held while the hook or the box runs.
    hook = g_hook;
  }
  // The lambda writes to the caller's locals by reference, which works because the call waits for
  // it.
  OnMainThread(
      [&] {
        if (hook) {
          answer = hook(text, caption, style);
          return;
        }
        QWidget* parent = nullptr;
        if (owner && IsAlive(owner) && owner->widget) parent = owner->widget->window();
        QMessageBox box(parent);
        box.setWindowTitle(QString::fromStdString(caption));
        box.setText(QString::fromStdString(text).replace('\r', '\n'));
        // With several icon bits set, error wins over warning and warning over information.
        box.setIcon(style & kMbIconError     ? QMessageBox::Critical
                    : style & kMbIconWarning ? QMessageBox::Warning
                    : style & kMbIconInfo    ? QMessageBox::Information
                                             : QMessageBox::NoIcon);
        if (style & kMbOkCancel) {
          box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        } else {
          box.setStandardButtons(QMessageBox::Ok);
        }
        answer = box.exec() == QMessageBox::Ok ? kMbidOk : kMbidCancel;
      },
      true);
  return answer;
}

namespace testing {
void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(hook);
}
}  // namespace testing

}  // namespace pf
