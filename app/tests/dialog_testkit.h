// Helpers of the dialog tests: a stand-in for the user at message boxes, a
// guard for the current directory, and a dialog created without a modal run.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dialog.h"
#include "platform/dialog_message.h"
#include "platform/window.h"

namespace dt {

// The window system, up before the first test of each program.
struct WindowSystem : ::testing::Environment {
  void SetUp() override {
    static int argc = 1;
    static char name[] = "dialog_test";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(pf::Initialize(argc, argv));
  }
  // Taking the application down frees the font caches, which the leak
  // checker would otherwise report.
  void TearDown() override { delete QCoreApplication::instance(); }
};
inline const bool kWindowSystem = (::testing::AddGlobalTestEnvironment(new WindowSystem), true);

// Records every message box and answers from a queue (OK or Yes when empty).
struct BoxRecorder {
  std::vector<plat::testing::MessageBoxCall> calls;
  std::deque<int> answers;
  BoxRecorder() {
    plat::testing::SetDlgMessageBoxHook([this](const plat::testing::MessageBoxCall& c) {
      calls.push_back(c);
      if (!answers.empty()) {
        const int a = answers.front();
        answers.pop_front();
        return a;
      }
      return (c.style & plat::MB_BUTTONS) == plat::MB_YESNO ? int(plat::MBID_YES) : int(plat::MBID_OK);
    });
  }
  ~BoxRecorder() { plat::testing::SetDlgMessageBoxHook(nullptr); }
  std::string Last() const { return calls.empty() ? "" : calls.back().text + " | " + calls.back().caption; }
};

// Restores the process's current directory, which the file dialogs change.
struct CwdGuard {
  std::filesystem::path saved = std::filesystem::current_path();
  ~CwdGuard() { std::filesystem::current_path(saved); }
};

// Runs `act` on the next modal dialog once its modal run has started; gives
// up after `timeoutMs` without one.
inline void WhenModal(std::function<void(plat::Dialog&)> act, int timeoutMs = 10000) {
  auto poll = std::make_shared<std::function<void()>>();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  *poll = [act, poll, deadline] {
    if (auto* dlg = dynamic_cast<plat::Dialog*>(QApplication::activeModalWidget())) {
      act(*dlg);
      *poll = nullptr;  // breaks the cycle
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *poll = nullptr;
      return;
    }
    QTimer::singleShot(5, *poll);
  };
  QTimer::singleShot(0, *poll);
}

using DialogPtr = std::unique_ptr<plat::Dialog>;
inline DialogPtr Create(const plat::DlgTemplate& t, plat::DlgProc proc, void* data, QWidget* owner = nullptr) {
  return DialogPtr(plat::CreateDialog(owner, t, proc, data));
}

}  // namespace dt
