/*
 * Defines the one LauncherState object that the launcher's code shares.
 */
#include "launcher/launcher_state.h"

LauncherState launcherState;
