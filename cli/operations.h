// Page operations of `kvconv convert`, applied in command-line order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/imglib.h"

namespace kvconv {

using Operation = std::function<ImgResult(PageBitmap* page)>;
// What an operation returns when the page makes its request a usage error
// (it has printed the reason); not an ImgResult.
constexpr ImgResult kOperationRefused = 1;

// Looks at args[i]; when it is an operation option, appends the operation,
// advances i past its value and returns true. A malformed value sets `error`
// (a usage error) and returns true.
bool ParseOperation(const std::vector<std::string>& args, size_t& i, std::vector<Operation>& ops, std::string& error);
// The option lines for the usage text.
const char* OperationUsage();

}  // namespace kvconv
