// The process entry of the window program, callable from tests (the program's
// own `main` only calls it).
#pragma once

namespace keywright {

// Registers the window class, creates the main window (an error box without owner
// when that fails), shows it and runs the message loop until the quit message or
// an error. Returns normally on every path.
void main();

}  // namespace keywright
