// Message boxes raised from dialogs: text, caption, buttons and icon, owned by
// a window, answered modally. Tests replace the user with a hook that sees
// every box and gives the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace plat {

enum MsgBoxStyle : uint32_t {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNO = 0x2,
  MB_BUTTONS = 0xF,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
};

enum MsgBoxAnswer { MBID_OK = 1, MBID_CANCEL = 2, MBID_YES = 6, MBID_NO = 7 };

int DlgMessageBox(QWidget* owner, const std::string& text, const std::string& caption, uint32_t style);

namespace testing {
struct MessageBoxCall {
  QWidget* owner;
  std::string text, caption;
  uint32_t style;
};
// While set, DlgMessageBox calls the hook instead of showing a box.
void SetDlgMessageBoxHook(std::function<int(const MessageBoxCall&)> hook);
}  // namespace testing

}  // namespace plat
