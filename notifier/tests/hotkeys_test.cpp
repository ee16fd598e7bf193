#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "notifier/engine.h"
#include "notifier/hotkeys.h"
#include "test_support.h"

namespace telvo::notifier {
namespace hotkeys_test {

// A desktop that records grabs; one key combination is held elsewhere.
class RecordingHotKeys : public HotKeyRegistrar {
public:
    std::map<int, std::pair<int, int>> grabbed;
    std::tuple<int, int> heldElsewhere{kModControl, 'X'};
    bool Available() const override { return true; }
    bool Register(int id, int modifiers, int key) override {
        if (std::tuple<int, int>(modifiers, key) == heldElsewhere) return false;
        grabbed[id] = {modifiers, key};
        return true;
    }
    void Unregister(int id) override { grabbed.erase(id); }
    void Press(int id) const { Fire(id); }
};

TEST(HotKeys, RegisteredKeysRunTheirActions) {
    RecordingHotKeys desk;
    {
        Notifier engine;
        engine.SetHotKeyRegistrar(&desk);
        engine.Options.HotKey[0] = 0x8000 | 0x2000 | 'K';  // alt+shift+K
        engine.Options.HotKey[1] = 0;                     // none
        engine.Options.HotKey[2] = 0x4000 | 'X';          // held by another program
        engine.Options.HotKey[3] = 0x4000 | 'S';
        engine.Options.Action[0] = cmdToggleSound;
        engine.Options.Action[3] = 0x100 | cmdToggleAutoCheck;  // only the low byte counts
        EXPECT_EQ(engine.RegisterTheHotKeys(), 2);
        EXPECT_EQ(desk.grabbed, (std::map<int, std::pair<int, int>>{
                                    {1, {kModAlt | kModShift, 'K'}}, {4, {kModControl, 'S'}}}));

        desk.Press(1);
        EXPECT_TRUE(engine.SoundSuspended);
        desk.Press(4);
        EXPECT_FALSE(engine.AutoCheck);

        // registering again after the options change drops the old grabs
        engine.Options.HotKey[0] = 0;
        EXPECT_EQ(engine.RegisterTheHotKeys(), 1);
        EXPECT_EQ(desk.grabbed.count(1), 0u);
    }
    // the engine gone: its keys are released and presses reach nothing
    EXPECT_TRUE(desk.grabbed.empty());
    desk.Press(4);
}

TEST(HotKeys, WithoutADesktopNothingRegisters) {
    test::TempDir dir;
    dir.write("TelvoPop.ini", "[HotKeys]\nHotKey1=16459\n");
    Notifier engine;
    engine.Load(dir.path(), dir.path());
    EXPECT_EQ(engine.Options.HotKey[0], 16459);
    EXPECT_FALSE(engine.HotKeys().Available());
    EXPECT_EQ(engine.RegisterTheHotKeys(), 0);
}

}  // namespace hotkeys_test
}  // namespace telvo::notifier
