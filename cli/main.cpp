// keywright-cli: the window's apply, restore and status, for terminals and scripts.
#include "cli/commands.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
  return keywright::runCli(keywright::terminal::arguments(argc, argv));
}
