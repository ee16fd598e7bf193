// telvoeditor [path]: the editor on one document. Telvo starts it with the
// path of a note, template or merge document as its one argument.

#include "notepad/ui/dialogs.h"
#include "notepad/ui/program.h"

int main(int argc, char** argv) {
    telvo::notepad::WidgetDialogs dialogs;
    return telvo::notepad::RunTelvoEditor(argc, argv, dialogs);
}
