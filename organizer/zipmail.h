#pragma once
// Zip and mail: files and folders dropped on the side bar's zip target are
// written into one zip archive (optionally with a pass phrase: traditional
// zip encryption or real AES), read back, and, when asked, handed to the
// mail program.
//
//   zipmail::Settings s{.files = dropped, .archivePath = zipmail::ProposeArchive(dropped[0])};
//   zipmail::Callbacks cb;  cb.prompts = prompts;   // the window's boxes
//   zipmail::Result r = zipmail::WriteArchive(s, cb);
//   if (r.outcome == zipmail::Outcome::Done && mail) zipmail::MailArchive(s.archivePath, r, sig, prompts);
//
// The archive is built in a work folder of the private temporary folder and
// put in place only when complete, so an old archive of that name stays as
// it was until then. The archive never holds itself, nor hidden files
// (names starting with "."). Files that cannot be read are skipped and
// counted.

#include <functional>
#include <string>
#include <vector>

#include "archive/engine/arcconsts.h"
#include "organizer/prompts.h"

namespace telvo::zipmail {

// The archive proposed for the first dropped path: for a folder, its name
// without the extension plus ".zip", inside the folder; for a file, the
// name of its folder plus ".zip", in that folder.
std::string ProposeArchive(const std::string& firstPath, bool isFolder);
std::string ProposeArchive(const std::string& firstPath);  // asks the disk whether it is a folder

inline constexpr const char* kNeedZipExtension = "The filename must have a .zip extension.";
// True when the name's extension, trimmed and in lower case, is ".zip".
bool HasZipExtension(const std::string& path);

// The pass-phrase dialog's method choice (0: 128-bit AES .. 3: Zip 2.0) as
// the writer's encryption method.
arc::TEncryptionMethod MethodOfChoice(int choice);

struct Settings {
    std::vector<std::string> files;  // the dropped paths, in order
    std::string archivePath;
    std::string passPhrase;  // empty: no encryption
    arc::TEncryptionMethod method = arc::emZIP_v2;
};

struct Callbacks {
    std::function<void(const std::string& file)> begin;  // empty at the end of each file
    std::function<void(int byFile, int byArchive)> progress;
    std::function<bool()> cancelled;  // polled between blocks
    UserPrompts prompts;              // refusals, errors and questions
};

enum class Outcome { Done, Refused, Failed, Cancelled };

struct Result {
    Outcome outcome = Outcome::Failed;
    int written = 0;                        // files in the new archive
    int skipped = 0;                        // files and folders that could not be added
    std::vector<std::string> skippedPaths;  // the first of them
};

// Asks callbacks.prompts before replacing an existing archive (No:
// Refused, nothing changes), writes and reads back the new archive and puts
// it in place. Errors are told there with the archive error box's text; the
// old archive is left as it was by every outcome but Done.
Result WriteArchive(const Settings& settings, const Callbacks& callbacks = {});

// "3 files could not be added to the archive." with the first names; empty
// when none were skipped.
std::string SkippedText(const Result& result);

// Hands the written archive to the mail program: asks first when files
// were skipped, then moves the archive into a private mail folder (where it
// stays until the next start) and opens a new message with it attached and
// the signature as its text. A mail that could not be handed over leaves
// the archive where it was written. Questions and failures go to prompts.
// True when the composer got it.
bool MailArchive(const std::string& archivePath, const Result& written, const std::string& signature,
                 const UserPrompts& prompts = {});

// The archive error box's text.
std::string ErrorText(const std::string& fileName, const std::string& extended, int code);

}  // namespace telvo::zipmail
