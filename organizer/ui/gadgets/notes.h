#pragma once
// The notes gadget: rich-text notes that the suite's editor edits, and new
// empty documents of any kind the desktop has a template for.

#include "folder.h"

namespace telvo::ui::gadgets {

class NotesGadget : public FolderGadget {
    Q_OBJECT
public:
    // The wait between making a file and opening it.
    static constexpr int kOpenDelayMs = 1000;
    explicit NotesGadget(GadgetBar& bar);

    // "New Note": the first free "New Note<n>.rtf", made empty, opened in
    // the editor a second later.
    void NewNote();
    // "New Document": a kind from the new-document dialog, made from its
    // template, opened a second later.
    void NewDocument();
    // "Edit selected note" and "Edit Document".
    void EditNote();

protected:
    void NewItem() override { NewNote(); }
};

extern const GadgetKind kNotesKind;

}  // namespace telvo::ui::gadgets
