// `kvconv render`: one view of a page written as a bitmap file.
#pragma once

#include <string>
#include <vector>

namespace kvconv {

// args are the words after "render"; returns the exit status.
int RunRender(const std::vector<std::string>& args);
const char* RenderUsage();

}  // namespace kvconv
