// Writes the runtime archive's entries into the staging folder.
#pragma once

// Reads modulePath, imageEnd, payloadLength, stagingPath and stagingLength
// of launcherState; needs the CRC table. Returns 0, kRuntime or
// kCorruptData (StartupFailure). Stops at the first failing entry; what was
// written before stays for the teardown. stagingPath is cut back on return.
int StageRuntime();

// Starts decoding the runtime archive's last block on a second thread, for
// StageRuntime to write from (it needs what StageRuntime needs but the
// staging folder). StageRuntime ends it; a run that fails before staging
// ends it with StopRuntimeDecode.
void StartRuntimeDecode();
void StopRuntimeDecode();
