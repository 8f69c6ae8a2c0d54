/*
 * Registers the standard control classes and loads the program's icon at the two sizes the system
 * reports.
 */
#include "ui/resources.h"

namespace keywright {

namespace {

handle loadIcon(handle instance, std::int32_t widthMetric, std::int32_t heightMetric) {
  // A metric of 0 makes LoadImageW use the image's own size, since no default-size flag is passed.
  return call(procLoadImageW, instance, appIconId, imageIcon,
              call(procGetSystemMetrics, widthMetric), call(procGetSystemMetrics, heightMetric),
              loadDefaultColour);
}

}  // namespace

void initCommonControls() {
  const initCommonControlsEx controls{sizeof(initCommonControlsEx), iccStandardClasses};
  call(procInitCommonControlsEx, &controls);
}

appIcons loadAppIcons(handle instance) {
  return {loadIcon(instance, smCxIcon, smCyIcon), loadIcon(instance, smCxSmIcon, smCySmIcon)};
}

}  // namespace keywright
