#include "ui/resources.h"

namespace keywright {

void initCommonControls() {
  const initCommonControlsEx controls{sizeof(initCommonControlsEx), iccStandardClasses};
  call(procInitCommonControlsEx, &controls);
}

appIcons loadAppIcons(handle instance) {
  appIcons icons;
  icons.big = call(procLoadImageW, instance, appIconId, imageIcon, call(procGetSystemMetrics, smCxIcon),
                   call(procGetSystemMetrics, smCyIcon), loadDefaultColour);
  icons.small = call(procLoadImageW, instance, appIconId, imageIcon,
                     call(procGetSystemMetrics, smCxSmIcon), call(procGetSystemMetrics, smCySmIcon),
                     loadDefaultColour);
  return icons;
}

}  // namespace keywright
