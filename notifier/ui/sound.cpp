#include "notifier/ui/sound.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace telvo::notifier::ui {

namespace {

// One effect a sound: a new sound replaces the one playing.
class EffectPlayer final : public SoundPlayer {
public:
    void PlayWav(const std::string& file) override {
        if (file.empty()) return;
        QString path = QString::fromStdString(file);
        if (!QFileInfo(path).isFile()) return;  // a missing file plays nothing, says nothing
        if (!effect_) effect_ = std::make_unique<QSoundEffect>();
        effect_->stop();
        effect_->setSource(QUrl::fromLocalFile(path));
        effect_->play();
    }

private:
    std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace

std::unique_ptr<SoundPlayer> MakeSoundPlayer() { return std::make_unique<EffectPlayer>(); }

}  // namespace telvo::notifier::ui
