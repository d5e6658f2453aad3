#include "texts.h"

#include <iterator>

#include "core/imglib.h"

namespace {

struct Text {
  int id;
  const char* text;
};

// Status-line help of the commands (310 + command id) and of the tool bar
// buttons (660 + button index), then the shell's messages.
constexpr Text kTexts[] = {
    {610, "Open, Save, Convert, Capture, Print, or Scan images."},
    {611, "Open an image file for viewing."},
    {612, "Free the current image from memory."},
    {613, "Save the displayed page to a file."},
    {614, "Convert a directory full of images to other formats."},
    {615, "Capture the screen into a bitmap."},
    {616, "Print the current file."},
    {617, "Select a TWAIN scanner source."},
    {618, "Acquire (scan) a page from the selected TWAIN source."},
    {619, "Quits from Korvel, does not prompt to save."},
    {620, "Copy, Paste, or modify the current page."},
    {621, "Copy the selected area to the clipboard."},
    {622, "Paste an image from the clipboard to replace the current image."},
    {623, "Copy the current page to the clipboard."},
    {624, "Resize the current page to an arbitrary size."},
    {625, "Crop the current page to the selected area."},
    {626, "Rotate the current page 90, 180, or 270 degrees clockwise."},
    {627, "Rotate the current page 90 degrees clockwise."},
    {628, "Rotate the current page 180 degrees."},
    {629, "Rotate the current page 270 degrees clockwise."},
    {630, "Invert the colors of the current page."},
    {631, "Flip the current page upside-down."},
    {632, "Mirror-image the current page."},
    {633, "Scale the current page down to 1728 pels wide for use as a FAX"},
    {634, "Scale the current page to 200% its current size"},
    {635, "Modify the view of the current page."},
    {636, "Go to the next page in a multipage document."},
    {637, "Go to the previous page in a multipage document."},
    {638, "Go to a specific page in a multipage document."},
    {639, "Display the image at 1:1 scale."},
    {640, "Scale the image to fit the width of the window."},
    {641, "Scale the image to fit completely within the window."},
    {642, "Zoom out the current view by 10%."},
    {643, "Zoom in the current view by 10%."},
    {644, "Select preferences or modify the current page."},
    {645, "Display the preferences dialog box."},
    {646, "Convert the current page to grayscale."},
    {647, "Modify the number of colors in the current page."},
    {648, "Brighten the current page by 10%."},
    {649, "Darken the current page by 10%."},
    {650, "Display the Photo CD Options dialog box."},
    {651, "Display help on using Korvel."},
    {652, "Display the help index."},
    {653, "Display the help contents."},
    {654, "Display help on using the help system."},
    {655, "Display the product information dialog box."},
    {660, "Click on this icon to open a new image file."},
    {661, "Click on this icon to save the current page to a file."},
    {662, "Click on this icon to print the current file."},
    {663, "Click on this icon to copy the selected region to the clipboard."},
    {664, "Click on this icon to paste the clipboard contents to become a document."},
    {665, "Click on this icon to invert the colors of the current page."},
    {666, "Click on this icon to flip the current page upside-down."},
    {667, "Click on this icon to mirror-image the current page."},
    {668, "Click on this icon to go to the next page."},
    {669, "Click on this icon to go to the previous page."},
    {670, "Click on this icon to go to a specific page."},
    {671, "Click on this icon to view the image at 100% scale."},
    {672, "Click on this icon to fit the view to the width of the window."},
    {673, "Click on this icon to fit the view to the size of the window."},
    {674, "Click on this icon to zoom out by 10%."},
    {675, "Click on this icon to zoom in by 10%."},
    {708, "Image is already a FAX compatible size."},
    {709, "Scale Error"},
    {711, "Rotate"},
    {714, "This file type only supports documents which are 1728 pixels wide. Convert it?"},
    {715, "Save Error"},
    {717, "Load Error"},
    {721, "Selection rectangle outside of page bounds."},
    {722, "Crop Error"},
    {730, "Help is not available"},
    {731, "Help"},
};

}  // namespace

std::string AppText(int id) {
  if (id >= 791 && id <= 799) return ImgResultText(id - 800);
  for (const Text& t : kTexts)
    if (t.id == id) return t.text;
  return "";
}
