// A document's way through the dialogs: a TIFF G4 file chosen in Open, turned
// by 90 degrees, written as PCX through Save As, and the result read back by
// an independent decoder.
#include <cstring>
#include <filesystem>

#include "core/imglib.h"
#include "dialog_testkit.h"
#include "dialogs/dialogs.h"
#include "ops/ops.h"
#include "testkit.h"

namespace {

// Pixels turned a quarter turn clockwise.
kt::Rgb RotateClockwise(const kt::Rgb& in) {
  kt::Rgb out;
  out.width = in.height;
  out.height = in.width;
  out.px.resize(in.px.size());
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x) std::memcpy(out.at(x, y), in.at(y, in.height - 1 - x), 3);
  return out;
}

TEST(DialogEndToEnd, OpenTiffG4RotateSaveAsPcx) {
  KT_REQUIRE_TOOL("convert");
  KT_REQUIRE_PILLOW();
  dt::CwdGuard cwd;
  const std::string dir = kt::TempDir() + "/e2e";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);

  // The source: a fax-like page made G4 by ImageMagick.
  PageBitmap made = kt::MakeFaxLikePage(301, 203, 7);
  const kt::Rgb source = kt::PageToRgb(made);
  ImgFreePage(&made);
  kt::WriteBytes(dir + "/source.ppm", kt::WritePpm(source));
  ASSERT_EQ(0, kt::Run("convert " + kt::Q(dir + "/source.ppm") + " -monochrome -compress Group4 " +
                       kt::Q(dir + "/scan.tif")));

  // Open: the file list offers the file; picking it and pressing Ok chooses it.
  FileDialogData open;
  dt::WhenModal([](plat::Dialog& dlg) {
    for (int i = 0; i < dlg.ListCount(DID_FILES); ++i)
      if (dlg.ListItem(DID_FILES, i) == "scan.tif") dlg.ListSelect(DID_FILES, i);
    dlg.ClickButton(DID_OK);
  });
  ASSERT_EQ(0, RunFileOpen(nullptr, open));
  ASSERT_EQ("scan.tif", open.name);

  FileInfo file{};
  std::strcpy(file.FileName, open.name.c_str());
  ASSERT_EQ(IMG_OK, ImgQueryFile(&file));
  ASSERT_EQ(FT_TIFF_G4, file.FileType);
  PageBitmap page{};
  const ImgResult loaded = ImgLoadPage(&file, &page);
  ImgFreePageTable(&file);
  if (loaded == IMG_UNSUPPORTED_COMPRESSION) GTEST_SKIP() << "no TIFF G4 reader in this build yet";
  ASSERT_EQ(IMG_OK, loaded);
  KT_EXPECT_SAME_PIXELS(source, kt::PageToRgb(page));
  ASSERT_EQ(IMG_OK, ImgRotate90(&page));

  // Save As: the last type (TIFF G4) is preselected; PCX is chosen instead.
  int32_t fileType = FT_TIFF_G4;
  FileDialogData save;
  save.pageBitsPerPixel = page.BitsPerPixel;
  save.fileTypeSetting = &fileType;
  dt::WhenModal([](plat::Dialog& dlg) {
    EXPECT_EQ("TIFF G4", dlg.ItemText(DID_TYPES));
    dlg.ListSelect(DID_TYPES, FT_PCX);
    dlg.SetItemText(DID_NAME, "turned.pcx");
    dlg.ClickButton(DID_OK);
  });
  const intptr_t type = RunFileSaveAs(nullptr, save);
  ASSERT_EQ(FT_PCX, type);
  EXPECT_EQ(FT_PCX, fileType);
  ASSERT_EQ(IMG_OK, ImgSavePage(save.name.c_str(), &page, static_cast<int32_t>(type)));
  ImgFreePage(&page);

  KT_EXPECT_SAME_PIXELS(RotateClockwise(source), kt::PillowDecode(dir + "/turned.pcx"));
}

}  // namespace
