/*
 * Looks the code up in one of three small tables: EX and DWL choose the table, IFC the place in
 * it.
 */
#include "recording/hardware_code.h"

#include "shell/settings/settings.h"

int16_t HARDWARE_CODE() {
  static constexpr int16_t kExcitationZr[4] = {6, 8, 2, 4};
  static constexpr int16_t kExcitationDwl[4] = {9, 10, 2, 4};
  static constexpr int16_t kEmission[4] = {5, 7, 1, 3};
  const int type = SETTINGS.IFC >= 1 && SETTINGS.IFC <= 4 ? SETTINGS.IFC : 1;
  if (!SETTINGS.EX) return kEmission[type - 1];
  return SETTINGS.DWL ? kExcitationDwl[type - 1] : kExcitationZr[type - 1];
}
