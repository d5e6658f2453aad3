/*
 * Frees pages and page tables for callers; a freed page's record keeps its stale pointers, while
 * the table's is nulled.
 */
#include "imglib.h"
#include "memory.h"

ImgResult ImgFreePage(PageBitmap* page) {
  if (!page) return IMG_OK;
  PageBitmap work = *page;  // the caller's record is not written
  img::FreePageMemory(work);
  return IMG_OK;
}

void ImgFreePageTable(FileInfo* file) {
  if (!file) return;
  img::FreeBlock(file->PageTable);
  file->PageTable = nullptr;
}
