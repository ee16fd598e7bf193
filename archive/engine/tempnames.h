#pragma once
// The names our temporaries carry and the sweep of what killed runs left.
// A temporary file is named "arc" (".arc" beside an archive or an output),
// six random letters or digits and six more that follow from those: the
// name alone tells it from any other file, also where a file system keeps
// no mode to mark it (FAT, exFAT). A maker that writes under that name
// holds an exclusive flock on it for as long as it does, so an unlocked
// one was left by a run that is gone; a file written unnamed carries the
// name unlocked only in the moment before its rename (TTempOutput::Commit),
// and a sweep that takes it then costs its maker a copy, not the file.

#include <string>

namespace telvo::arc {

// A fresh name of that form, without folder.
std::string NewTempName(bool dotted);
// The name of the lock file beside an archive (archivelock.h): of that
// form, beside it (dotted), its six characters following from the
// archive's file name as compared without regard to case.
std::string ArchiveLockName(const std::string& archiveFileName);
// Removes from the folder open as folder the temporaries no live run holds
// (see RemoveStaleTempFiles in arcbase.h); the handle stays open.
void RemoveStaleTempFilesAt(int folder, bool besideArchive);

}  // namespace telvo::arc
