// The run-time's abnormal termination and console of the PC platform. `Pc_Abort` releases
// what the host holds (window, audio, mouse capture) and ends the process with status 255;
// tests install a hook in its place that throws, so fatal paths can be checked in-process.
#pragma once

[[noreturn]] void Pc_Abort();

// A hook run by Pc_Abort instead of ending the process; it must not return (it throws).
typedef void (*PcAbortHook)();
void Pc_Set_Abort_Hook(PcAbortHook hook);

// Ends the program with `status` after releasing the host, as a normal exit does; tests
// install a hook that throws instead (it gets the status and must not return).
[[noreturn]] void Pc_Exit(int status);
typedef void (*PcExitHook)(int status);
void Pc_Set_Exit_Hook(PcExitHook hook);

// Host services register how to let go of what they hold; run at abort and at exit.
typedef void (*PcReleaseFunc)();
void Pc_Add_Release(PcReleaseFunc func);
void Pc_Release_Host();

// Closes every file the program opened through the DOS file layer and flushes the console.
typedef void (*PcCloseFilesFunc)();
void Pc_Set_Close_Files(PcCloseFilesFunc func);
void Pc_Close_All_Files();
