// Menu resource 256 and accelerator table 256 of the main frame.
#pragma once

#include <cstddef>

#include "platform/controls.h"

extern const pf::MenuEntry kMainMenu[];
extern const size_t kMainMenuCount;
extern const pf::Accelerator kMainAccelerators[];
extern const size_t kMainAcceleratorCount;
