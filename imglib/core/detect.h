// Detection, shared by the query and the load entry points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context.h"

namespace img {

// Runs the probes on c.file.FileName; fills c.file (FileType, PageCount,
// FileSize, CurrentPage = 1, PageTable) and the geometry in c.page.
ImgResult RunDetection(Ctx& c);
// The IOCA compression identifier found in the first fields, or -1.
int IocaCompressionInSample(const uint8_t* data, size_t size);
void FreePageTableOf(FileInfo& f);

}  // namespace img
