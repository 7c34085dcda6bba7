/*
 * Defines the process's single launcher record, zero-initialized before code uses it.
 */
#include "base/launcher_state.h"

LauncherState launcherState;
