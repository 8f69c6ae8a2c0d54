// The window's building blocks: a font, a control, a label, a button, a
// font handed to a control. Only the window (ui/window.cpp) and its tests use
// them; the entry and the commands see the window through ui/window.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/procs.h"

namespace keywright {

handle createFont(int height, int weight);
handle createControl(handle hwnd, std::string_view className, std::string_view text, int x, int y,
                     int w, int h, std::uintptr_t style, std::uintptr_t id);
handle createLabel(handle hwnd, std::string_view text, int x, int y, int w, int h);
handle createButton(handle hwnd, std::string_view text, int x, int y, int w, int h,
                    std::uintptr_t id);
void setControlFont(handle hwnd, handle font);

}  // namespace keywright
