// Modal message boxes, always shown on the main thread; a caller on another
// thread waits for the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "window.h"

namespace pf {

enum : uint32_t { kMbOk = 0, kMbOkCancel = 1, kMbIconError = 0x10, kMbIconWarning = 0x20, kMbIconInfo = 0x40 };
enum : int { kMbidOk = 1, kMbidCancel = 2 };

int MessageBox(Window owner, const std::string& text, const std::string& caption, uint32_t style);

namespace testing {
// Replaces the box: the hook gets text, caption and style and returns the
// button pressed. Null restores real boxes.
using MessageBoxHook = std::function<int(const std::string& text, const std::string& caption, uint32_t style)>;
void SetMessageBoxHook(MessageBoxHook hook);
}  // namespace testing

}  // namespace pf
