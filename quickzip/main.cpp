// telvoquickzip <list file> <command> [<folder>]: started by the shell
// menu; shows the zip or unzip dialog, or does its work at once.

#include "quickzip/dialogs.h"

int main(int argc, char** argv) { return telvo::quickzip::RunTelvoQuickZip(argc, argv); }
