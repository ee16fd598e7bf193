#pragma once
// Asking the owner's OnNextVolume handler for a volume, bounded: a handler
// that answers neither with the file nor with a cancel is not asked forever.

#include <functional>
#include <string>

namespace telvo::arc {

enum class TVolumeAnswer { Supplied, Cancelled, Missing };

using TNextVolumeHandler = std::function<void(std::string& volumeName, int volumeId, bool exists, bool& cancel)>;

// Asks at least once, even for a volume that exists: the user may point
// elsewhere or cancel.
TVolumeAnswer AskForVolume(const TNextVolumeHandler& handler, std::string& name, int volumeId, bool exists);

}  // namespace telvo::arc
