#include "operations.h"

namespace kvconv {

bool ParseOperation(const std::vector<std::string>&, size_t&, std::vector<Operation>&, std::string&) { return false; }

const char* OperationUsage() { return ""; }

}  // namespace kvconv
