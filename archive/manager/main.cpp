// telvozip [archive]: the archive manager. Telvo starts it with the
// new-archive word; the desktop's "Open with" and the shell menu with an
// archive path (the shell menu adds a command number and a folder).

#include "archive/manager/ui/program.h"

int main(int argc, char** argv) {
    return telvo::zipman::RunTelvoZip(argc, argv);
}
