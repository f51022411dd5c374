// The tyrven executable: the launcher (the PC and its installation) around
// the system's entry point.
#include "platform/launcher/launcher.h"
#include "shell/main_program.h"

int main(int argc, char** argv) { return launcher::launcher_main(argc, argv, tyrven_main); }
