/*
 * Turns a result code into a fixed English message in static storage, which the caller must not
 * free.
 */
#include "imglib.h"

const char* ImgResultText(ImgResult code) {
  static const char* const kTexts[] = {
      "The requested resolution is not present, max res is 768x512.",  // -9
      "Unknown image format.",                                        // -8
      "Unsupported number of bits per pixel.",                        // -7
      "Invalid image header information found.",                      // -6
      "Unsupported data compression type.",                           // -5
      "File not found.",                                              // -4
      "Error decompressing image data, file may be corrupt.",         // -3
      "Error allocating memory, try closing another application.",    // -2
      "I/O error accessing image file; drive is possibly full.",      // -1
  };
  // Texts run upward from -9, so -9 reads index 0, -6 index 3 and -1 index 8; a new code must
  // extend table and range together.
  if (code >= -9 && code <= -1) return kTexts[code + 9];
  return code == 0 ? "" : "Unknown error.";
}
