// The main view: layout of the client, view modes and zoom, scrolling with
// page turning, dragging, the selection, crop, and the painting of the image
// area.
#pragma once

#include "platform/window.h"

void LayoutClient(int cx, int cy);
void ApplyViewMode(int mode);
void SetViewMode(int mode);
void UpdateScrollBars();
// Commands 329, 330 and 331.
void ViewModeCommand(int mode);
void ZoomStep(bool out);
void MouseZoom(int x, int y);
// Whether a scroll message is handled at all at the current zoom.
bool HorizontalScrollApplies();
bool VerticalScrollApplies();
void HorizontalScroll(int command, int position);
void VerticalScroll(int command, int position);
void DragPage(int x0, int y0);
void TrackSelection(int x, int y);
void DrawSelection();
void CropToSelection();
bool HasSelection();
void PaintView(pf::Ps* ps, const pf::Rect& update);
