/*
 * Gives the global SETTINGS record its storage, default-initialised at program start.
 */
#include "shell/settings.h"

SettingsRecord SETTINGS;
