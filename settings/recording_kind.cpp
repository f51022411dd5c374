/*
 * EX gives the kind to record next, NC that of existing records; they may differ.
 */
#include "settings/recording_kind.h"

#include "settings/settings.h"

const recording_kind::Kind& chosen_kind() { return recording_kind::of_mode(SETTINGS.EX); }
const recording_kind::Kind& recorded_kind() { return recording_kind::of_channels(SETTINGS.NC); }
