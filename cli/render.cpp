#include "render.h"

#include <cstdio>

namespace kvconv {

int RunRender(const std::vector<std::string>&) {
  std::fprintf(stderr, "kvconv: render is not available yet\n");
  return 1;
}

const char* RenderUsage() { return ""; }

}  // namespace kvconv
