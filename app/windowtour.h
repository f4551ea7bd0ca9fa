#pragma once
// Test hook: with KORVEL_TEST_WINDOWS set, the program opens the windows it
// names, one after another, once the main window has painted itself, and
// tells each on the standard output. Inert while the variable is unset.
class MainWindow;

// Starts the tour when the variable is set (does nothing otherwise).
void tourWindowsForTest(MainWindow *window);
