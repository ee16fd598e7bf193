#pragma once
// The tables kept as memory-table streams: the program settings
// ("settings.bin", one record), the search engines ("SearchEngines.bin")
// and the user's start-up preferences ("User.bin", one record).

#include <functional>
#include <string>

#include "memdata.h"
#include "prompts.h"

namespace telvo {

inline constexpr const char* kSettingsFile = "settings.bin";
inline constexpr const char* kSearchEnginesFile = "SearchEngines.bin";
inline constexpr const char* kUserFile = "User.bin";

TMemData MakeSettingsTable();
TMemData MakeSearchEngineTable();
TMemData MakeUserTable();

// Fill the current (edited or appended) record with the defaults.
void ApplySettingsDefaults(TMemData& table);
void ApplyUserDefaults(TMemData& table);

enum class StreamLoad {
    Loaded,    // read from the file
    Created,   // the file was missing: written with the default record
    Defaulted  // damaged or empty: defaults in memory, the file kept aside
};

// Loads a one-record table from path. A missing file is written with the
// default record; a file that does not read as a table is told through
// prompts, copied to path + ".bad" and replaced in memory by the defaults;
// a file with no record gets the default record. A file that cannot be
// read at all throws EUnreadableFile (utils.h), the table holding the
// defaults. Errors writing the new file reach the caller.
StreamLoad LoadOneRecordTable(TMemData& table, const std::string& path,
                              const std::function<void(TMemData&)>& defaults, const UserPrompts& prompts = {});

}  // namespace telvo
