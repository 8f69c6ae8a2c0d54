// What the window takes from the program's own resources (resources/, built into
// keywright.exe): the themed controls that the manifest's Common Controls 6 gives,
// and the icon. Both go through the procedure table; a system without them leaves
// the classic controls and the default icon, and the window works the same.
#pragma once

#include <cstdint>

#include "ui/procs.h"

namespace keywright {

inline constexpr std::uintptr_t appIconId = 1;         // `1 ICON` in resources/resources.rc.in
inline constexpr std::uint32_t imageIcon = 1;          // IMAGE_ICON
inline constexpr std::uint32_t loadDefaultColour = 0;  // LR_DEFAULTCOLOR
inline constexpr std::int32_t smCxIcon = 11;           // SM_CXICON
inline constexpr std::int32_t smCyIcon = 12;           // SM_CYICON
inline constexpr std::int32_t smCxSmIcon = 49;         // SM_CXSMICON
inline constexpr std::int32_t smCySmIcon = 50;         // SM_CYSMICON
inline constexpr std::uint32_t iccStandardClasses = 0x4000;  // ICC_STANDARD_CLASSES

// The window's two icons; 0 where the icon could not be loaded.
struct appIcons {
  handle big = 0;
  handle small = 0;
};

// Registers the standard control classes (button, edit, static) of comctl32, which
// the manifest makes version 6, the themed one. Nothing depends on its result:
// without it the controls are drawn in the classic style.
void initCommonControls();

// The program's icon at the system's big and small icon sizes. Under Per-Monitor
// awareness these are the sizes for the system's DPI, so Windows picks the
// drawn image of that size from the .ico instead of scaling another.
appIcons loadAppIcons(handle instance);

}  // namespace keywright
