/*
 * Shows a modal Qt message box and translates its style bits and answer to and from the platform's
 * own constants. A hook, when set, receives the same four arguments and its return value is passed
 * on unchanged, so no box appears.
 */
#include "dialog_message.h"

#include <QMessageBox>

namespace plat {
namespace {
// A reference is returned so that the setter can assign through it; storing an empty function
// brings the real boxes back.
std::function<int(const testing::MessageBoxCall&)>& Hook() {
  static std::function<int(const testing::MessageBoxCall&)> hook;
  return hook;
}
}  // namespace

int DlgMessageBox(QWidget* owner, const std::string& text, const std::string& caption, uint32_t style) {
  if (Hook()) return Hook()({owner, text, caption, style});
  QMessageBox box(owner);
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(text));
  // Error wins if both icon bits are set.
  box.setIcon(style & MB_ICONERROR      ? QMessageBox::Critical
              : style & MB_ICONQUESTION ? QMessageBox::Question
                                        : QMessageBox::NoIcon);
  switch (style & MB_BUTTONS) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Cancel: return MBID_CANCEL;
    case QMessageBox::Yes: return MBID_YES;
    case QMessageBox::No: return MBID_NO;
    default: return MBID_OK;
  }
}

namespace testing {
void SetDlgMessageBoxHook(std::function<int(const MessageBoxCall&)> hook) { Hook() = std::move(hook); }
}  // namespace testing

}  // namespace plat
