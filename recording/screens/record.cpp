/*
 * Passes the run to the recorder of the chosen kind; only the excitation recorder is given the
 * wheel flag.
 */
#include "recording/screens/record.h"

#include "recording/screens/record_emission.h"
#include "recording/screens/record_excitation.h"
#include "settings/settings.h"

void RECORD(bool& wheel_running) {
  switch (chosen_kind().id) {
    case recording_kind::Id::dual_emission:
      RECORD_EMISSION();
      return;
    case recording_kind::Id::dual_excitation:
      RECORD_EXCITATION(wheel_running);
      return;
  }
}
