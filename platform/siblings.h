#pragma once
// Words the suite's programs pass to one another on the command line.

namespace telvo::platform {

// Telvo starts the archive manager with this one argument to have it open
// the new-archive dialog instead of an archive.
inline constexpr const char* kNewArchiveWord = "newarchive";

}  // namespace telvo::platform
