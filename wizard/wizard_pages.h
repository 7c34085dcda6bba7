// The page procedures that decide the wizard pages' buttons, and the page
// counter they read.
#pragma once

#include "runtime/runtime_api.h"

// Wizard pages passed so far; 0 disables Back when a page opens. Only
// RunWizard changes it.
extern int pageCounter;

int WINAPI WelcomePageProc(int notification, HWND page, int controlId);
int WINAPI ReadmePageProc(int notification, HWND page, int controlId);
int WINAPI FolderPageProc(int notification, HWND page, int controlId);
// Runs on the progress page's thread; shares only the atomics of
// ExtractionState with the extraction.
int WINAPI ProgressPageProc(int notification, HWND page, int controlId);
int WINAPI FinalPageProc(int notification, HWND page, int controlId);
