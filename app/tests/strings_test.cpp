/*
 * Checks what LoadString returns for string ids. A table of ids with exact texts pins the wording,
 * a second test covers the results shown as 800 plus a negative code, and a sweep over ids 600 to
 * 799 checks wording and length. An id without a text gives an empty string, which the tests
 * compare against directly.
 */
#include <gtest/gtest.h>

#include "core/imglib.h"
#include "strings_table.h"

TEST(Strings, MessagesTheDialogsShow) {
  const struct {
    int id;
    const char* text;
  } cases[] = {
      {713, "Invalid Page!"},
      {714, "This file type only supports documents which are 1728 pixels wide. Convert it?"},
      {715, "Save Error"},
      {725, "File Not Found"},
      {728, "The image size must be between (1,1) and (32767,32767)"},
      {729, "Resize Image"},
      {730, "Help is not available"},
      {731, "Help"},
      {732, "Invalid drive letter"},
      {733, "Overwrite existing file?"},
      {735, "The Current and New Bits Per Pel are equal"},
      {736, "Modify Colors"},
      {737, "This file type does not support the bits per pixel of the current page, try modifying the image."},
      {611, "Open an image file for viewing."},
      {655, "Display the product information dialog box."},
      {660, "Click on this icon to open a new image file."},
      {675, "Click on this icon to zoom in by 10%."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, LoadString(c.id)) << c.id;
}

// Library results are shown as 800 + code; every code has its text and the
// neighbours of the range have none.
TEST(Strings, LibraryResultsAndUnknownIds) {
  EXPECT_EQ("File not found.", LoadString(800 + IMG_NOT_FOUND));
  EXPECT_EQ("The requested resolution is not present, max res is 768x512.", LoadString(800 + IMG_NO_RESOLUTION));
  EXPECT_EQ("I/O error accessing image file; drive is possibly full.", LoadString(800 + IMG_IO_ERROR));
  // Codes -9 to -1 become ids 791 to 799. The next line checks 790 and 800, the ids just outside
  // that range, so a text added there fails the test.
  for (int code = -9; code <= -1; ++code) EXPECT_FALSE(LoadString(800 + code).empty()) << code;
  for (int id : {0, 599, 656, 659, 676, 790, 800, 801, -1}) EXPECT_EQ("", LoadString(id)) << id;
}

// Texts that named the old platform read for this one.
TEST(Strings, NoOldPlatformNames) {
  // Ids without a text pass both checks, because an empty string contains nothing and has length
  // 0.
  for (int id = 600; id < 800; ++id) {
    const std::string s = LoadString(id);
    EXPECT_EQ(std::string::npos, s.find("OS/2")) << id;
    EXPECT_LE(s.size(), 128u) << id;  // message boxes load at most 128 characters
  }
}
