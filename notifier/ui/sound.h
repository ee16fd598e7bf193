#pragma once
// Playing TelvoPop's WAV files. Windows play through a SoundPlayer so that
// tests can record what would have played.

#include <memory>
#include <string>
#include <vector>

namespace telvo::notifier::ui {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays a WAV file without waiting; a file that cannot be played is
    // ignored (no message).
    virtual void PlayWav(const std::string& file) = 0;
};

// Qt Multimedia's QSoundEffect.
std::unique_ptr<SoundPlayer> MakeSoundPlayer();

// Remembers every file and plays nothing.
class RecordingPlayer final : public SoundPlayer {
public:
    std::vector<std::string> played;
    void PlayWav(const std::string& file) override { played.push_back(file); }
};

}  // namespace telvo::notifier::ui
