#pragma once
// Files dropped on a folder gadget's list: copied, or moved, into the
// folder shown, without a window. A file is written under a hidden name in
// the target folder and renamed into place once whole, so an item of the
// same name is replaced only by a complete copy; a move across file
// systems removes its original only after the copy is whole. A name that
// is taken is asked about (replace, skip, stop) through the prompts; what
// failed is told once, with what was kept. The hidden copies a killed drop
// left in a folder are swept when the next drop writes there. On media
// without Unix modes (FAT, exFAT) a file takes what mode the medium gives.
//
//   FileDrop drop({"/home/me/a.txt"}, notesFolder, DropKind::Move, prompts);
//   drop.onProgress = [&](const DropProgress& p) { ... };
//   drop.cancel = &stopFlag;          // polled between blocks
//   DropOutcome done = drop.Run();

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "prompts.h"

namespace telvo::gadgets {

enum class DropKind { Copy, Move };

struct DropProgress {
    uint64_t done = 0, total = 0;  // bytes
    std::string item;              // the top-level item under way
};

struct DropOutcome {
    int placed = 0;          // top-level items now in the folder
    int skipped = 0;         // left out: a name kept, the item already there
    bool stopped = false;    // cancelled, or "Cancel" at a question
    std::string failure;     // what was told, empty when nothing failed
};

class FileDrop {
public:
    FileDrop(std::vector<std::string> sources, std::string targetFolder, DropKind kind, UserPrompts prompts);

    std::function<void(const DropProgress&)> onProgress;
    const std::atomic<bool>* cancel = nullptr;

    DropOutcome Run();

private:
    enum class Step { Done, Skipped, Stop };
    // One item (and what a folder holds) to target, a path in the folder.
    Step Place(const std::string& source, const std::string& target);
    Step PlaceFolder(const std::string& source, const std::string& target, bool exists);
    // A whole copy under a hidden name, renamed onto target once complete.
    Step CopyFile(const std::string& source, const std::string& target, bool replace);
    Step CopyLink(const std::string& source, const std::string& target, bool replace);
    // Done: replace (or merge, for folders); Skipped: keep it; Stop.
    Step AskReplace(const std::string& target, bool folders);
    Step Fail(const std::string& item, const std::string& why);
    Step Fail(const std::string& item, int err);
    bool Cancelled() const { return cancel && cancel->load(); }
    void Progress(uint64_t bytes);
    // Clears a folder of what drops a kill stopped left, once a run.
    void Sweep(const std::string& folder);

    std::vector<std::string> sources_;
    std::string target_;
    DropKind kind_;
    UserPrompts prompts_;
    DropProgress progress_;
    DropOutcome outcome_;
    mode_t umask_ = 022;
    std::set<std::string> swept_;
    std::vector<char> block_;  // one buffer for every file
};

}  // namespace telvo::gadgets
