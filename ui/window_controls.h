// The window's building blocks: a font, a control, a label, a button, a
// font handed to a control. Only the window (ui/window.cpp) and its tests use
// them; the entry and the commands see the window through ui/window.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/procs.h"

namespace keywright {

// A length of the 96-DPI layout at `dpi`, rounded half away from zero (as
// MulDiv rounds).
int scaleToDpi(int length, std::uint32_t dpi);
// A font height (negative: the character height) at `dpi`, rounded towards
// zero: a text never grows faster than the box it was fitted to at 96 DPI
// ("打开配置目录" fills 108 of its button's 110 pixels).
int scaleFontToDpi(int height, std::uint32_t dpi);

// A control's place: at 96 DPI in the table, scaled by its edges so that
// neighbours that touch at 96 DPI still touch and never overlap.
struct box {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const box&) const = default;
};
box scaleBox(box at96, std::uint32_t dpi);

handle createFont(int height, int weight);
handle createControl(handle hwnd, std::string_view className, std::string_view text, int x, int y,
                     int w, int h, std::uintptr_t style, std::uintptr_t id,
                     std::uintptr_t exStyle = 0);
handle createLabel(handle hwnd, std::string_view text, int x, int y, int w, int h);
handle createButton(handle hwnd, std::string_view text, int x, int y, int w, int h,
                    std::uintptr_t id);
void setControlFont(handle hwnd, handle font);

}  // namespace keywright
