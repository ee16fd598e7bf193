// Files dropped on a folder gadget: copied or moved whole into the folder,
// names that are taken asked about, originals of a move kept until the copy
// is whole, and kept when it fails (a full or read-only medium).
#include "organizer/filedrop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>

#include "common/tests/own_mounts.h"
#include "flash_drive.h"
#include "test_env.h"

namespace telvo::gadgets {
namespace {

namespace fs = std::filesystem;
using platform::MessageAnswer;

class FileDropTest : public testing::Profile {
protected:
    void SetUp() override {
        Profile::SetUp();
        from = root + "from/";
        to = root + "to/";
        fs::create_directories(from);
        fs::create_directories(to);
    }
    // Runs a drop; each question takes the next of `answers`.
    DropOutcome Drop(std::vector<std::string> sources, const std::string& folder, DropKind kind,
                     std::function<void(const DropProgress&)> progress = {}) {
        UserPrompts p = Prompts();
        p.ask = [this](const platform::MessageRequest& q) {
            messages.push_back(q.text);
            EXPECT_TRUE(q.withCancel && q.defaultNo) << q.text;
            if (answers.empty()) return MessageAnswer::Cancel;
            const MessageAnswer a = answers.front();
            answers.pop_front();
            return a;
        };
        FileDrop drop(std::move(sources), folder, kind, p);
        drop.onProgress = std::move(progress);
        drop.cancel = &cancel;
        return drop.Run();
    }
    // Names in a folder tree, hidden ones too (a left-over temporary file).
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
            names.push_back(it->path().string().substr(folder.size() + (folder.back() == '/' ? 0 : 1)));
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Bytes(size_t n, char seed) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
        return s;
    }

    std::string from, to;
    std::deque<MessageAnswer> answers;
    std::atomic<bool> cancel{false};
};

TEST_F(FileDropTest, CopiesFilesFoldersAndLinksWholeAndKeepsTheOriginals) {
    const std::string big = Bytes(3 * 1024 * 1024 + 17, 'a');  // more than one block
    Write(from + "a.txt", "note\r\nline 2\n");
    Write(from + "tool", "#!/bin/sh\n");
    fs::permissions(from + "tool", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    Write(from + "dir/big.bin", big);
    Write(from + "dir/sub/.hidden", "h");
    fs::create_symlink("big.bin", from + "dir/link");
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (from + "a.txt").c_str(), old, 0), 0);

    uint64_t last = 0, total = 0;
    const DropOutcome done = Drop({from + "a.txt", from + "tool", from + "dir/"}, to, DropKind::Copy,
                                  [&](const DropProgress& p) {
                                      EXPECT_GE(p.done, last);
                                      last = p.done;
                                      total = p.total;
                                  });
    EXPECT_EQ(done.placed, 3);
    EXPECT_TRUE(done.failure.empty()) << done.failure;
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(last, total);
    EXPECT_EQ(total, big.size() + 13 + 10 + 1);
    EXPECT_EQ(Read(to + "a.txt"), "note\r\nline 2\n");
    EXPECT_TRUE(Read(to + "dir/big.bin") == big);
    EXPECT_EQ(Read(to + "dir/sub/.hidden"), "h");
    EXPECT_TRUE(fs::is_symlink(to + "dir/link"));
    EXPECT_EQ(fs::read_symlink(to + "dir/link"), "big.bin");
    EXPECT_EQ(fs::status(to + "tool").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    struct stat after {};
    ASSERT_EQ(::stat((to + "a.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(Names(to), (std::vector<std::string>{"a.txt", "dir", "dir/big.bin", "dir/link", "dir/sub",
                                                   "dir/sub/.hidden", "tool"}));
    EXPECT_TRUE(Read(from + "dir/big.bin") == big);  // a copy leaves the originals
    EXPECT_EQ(Read(from + "a.txt"), "note\r\nline 2\n");
}

// A name that is taken: Yes replaces it with the dropped item, No keeps it
// and goes on, Cancel stops the drop; a folder of the same name takes the
// dropped folder's items, each taken name asked again.
TEST_F(FileDropTest, ATakenNameIsAsked) {
    struct Case {
        std::deque<MessageAnswer> answers;
        std::string a, b;  // what a.txt and b.txt hold afterwards
        int placed;
        bool stopped;
    };
    for (const Case& c : {Case{{MessageAnswer::Yes}, "new a", "new b", 2, false},
                          Case{{MessageAnswer::No}, "old a", "new b", 1, false},
                          Case{{MessageAnswer::Cancel}, "old a", "", 0, true}}) {
        fs::remove_all(to);
        Write(to + "a.txt", "old a");
        Write(from + "a.txt", "new a");
        Write(from + "b.txt", "new b");
        messages.clear();
        answers = c.answers;
        const DropOutcome done = Drop({from + "a.txt", from + "b.txt"}, to, DropKind::Copy);
        EXPECT_EQ(Read(to + "a.txt"), c.a);
        EXPECT_EQ(Read(to + "b.txt"), c.b);
        EXPECT_EQ(done.placed, c.placed);
        EXPECT_EQ(done.stopped, c.stopped);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("\"a.txt\" is already in " + root + "to"), std::string::npos) << messages[0];
        const std::vector<std::string> left = c.b.empty() ? std::vector<std::string>{"a.txt"}
                                                          : std::vector<std::string>{"a.txt", "b.txt"};
        EXPECT_EQ(Names(to), left);
    }

    fs::remove_all(to);
    Write(to + "dir/x", "old x");
    Write(to + "dir/keep", "keep");
    Write(from + "dir/x", "new x");
    Write(from + "dir/y", "new y");
    messages.clear();
    answers = {MessageAnswer::Yes, MessageAnswer::No};
    const DropOutcome done = Drop({from + "dir"}, to, DropKind::Move);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("A folder \"dir\" is already in"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("\"x\" is already in " + root + "to/dir"), std::string::npos) << messages[1];
    EXPECT_EQ(Read(to + "dir/x"), "old x");
    EXPECT_EQ(Read(to + "dir/y"), "new y");
    EXPECT_EQ(Read(to + "dir/keep"), "keep");
    // The item kept out stays where it was, in its folder.
    EXPECT_EQ(Read(from + "dir/x"), "new x");
    EXPECT_FALSE(fs::exists(from + "dir/y"));
    EXPECT_EQ(done.placed, 1);
}

// On one file system a move is a rename: the same file, never a copy.
TEST_F(FileDropTest, AMoveOnOneFileSystemRenames) {
    Write(from + "a.txt", "a");
    Write(from + "dir/b", "b");
    struct stat was {};
    ASSERT_EQ(::stat((from + "a.txt").c_str(), &was), 0);
    const DropOutcome done = Drop({from + "a.txt", from + "dir"}, to, DropKind::Move);
    EXPECT_EQ(done.placed, 2);
    struct stat now {};
    ASSERT_EQ(::stat((to + "a.txt").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(Read(to + "dir/b"), "b");
    EXPECT_FALSE(fs::exists(from + "a.txt"));
    EXPECT_FALSE(fs::exists(from + "dir"));
}

// Dropped where it already is (its own folder): nothing happens.
TEST_F(FileDropTest, AnItemDroppedOnItsOwnFolderStays) {
    Write(to + "a.txt", "a");
    Write(to + "dir/b", "b");
    for (DropKind kind : {DropKind::Copy, DropKind::Move}) {
        const DropOutcome done = Drop({to + "a.txt", to + "dir"}, to, kind);
        EXPECT_EQ(done.skipped, 2);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(Names(to), (std::vector<std::string>{"a.txt", "dir", "dir/b"}));
    }
}

// What cannot be dropped is told and nothing of it is made: a pipe (which
// never holds the drop), a folder into itself, a source that is gone, a
// folder that is gone (moved away since the list showed it).
TEST_F(FileDropTest, WhatCannotBeDroppedIsTold) {
    ASSERT_EQ(::mkfifo((from + "pipe").c_str(), 0600), 0);
    Write(from + "dir/a", "a");
    struct Case {
        std::string source, target, told;
    };
    for (const Case& c : {Case{from + "pipe", to, "it is no file or folder"},
                          Case{from + "dir", from + "dir", "a folder cannot go into itself"},
                          Case{from + "missing.txt", to, "No such file or directory"},
                          Case{from + "dir/a", root + "gone", "The folder " + root + "gone is no longer there"}}) {
        messages.clear();
        const DropOutcome done = Drop({c.source}, c.target, DropKind::Copy);
        ASSERT_EQ(messages.size(), 1u) << c.source;
        EXPECT_NE(messages[0].find(c.told), std::string::npos) << messages[0];
        EXPECT_EQ(done.failure, messages[0]);
        EXPECT_EQ(done.placed, 0);
    }
    EXPECT_TRUE(Names(to).empty());
    EXPECT_EQ(Names(from + "dir"), std::vector<std::string>{"a"});
}

// Stopped halfway through a file: the part copied goes, nothing after it is
// copied, nothing is told.
TEST_F(FileDropTest, AStoppedDropLeavesNoPart) {
    const std::string big = Bytes(4 * 1024 * 1024, 'q');
    Write(from + "big.bin", big);
    Write(from + "later.txt", "later");
    const DropOutcome done = Drop({from + "big.bin", from + "later.txt"}, to, DropKind::Copy,
                                  [&](const DropProgress& p) {
                                      if (p.done > 0) cancel = true;
                                  });
    EXPECT_TRUE(done.stopped);
    EXPECT_EQ(done.placed, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(Names(to).empty());
    EXPECT_TRUE(Read(from + "big.bin") == big);
    EXPECT_EQ(Read(from + "later.txt"), "later");
}

// A move to another file system copies; the original goes only once the
// copy is whole and in place, and stays when the copy fails (the medium
// full, or read-only).
TEST_F(FileDropTest, AMoveToAnotherFileSystemRemovesTheOriginalOnlyAfterAWholeCopy) {
    if (test::RanWithOwnMounts()) return;
    test::OwnMount room(root + "room", "size=4m");
    test::OwnMount full(root + "full", "size=2m");
    test::OwnMount ro(root + "ro", "size=2m");
    if (!room.Mounted() || !full.Mounted() || !ro.Mounted()) GTEST_SKIP() << "no tmpfs of our own";
    ro.MakeReadOnly();

    const std::string small = Bytes(1024 * 1024 + 5, 's'), large = Bytes(3 * 1024 * 1024, 'l');
    Write(from + "small.bin", small);
    const DropOutcome moved = Drop({from + "small.bin"}, room.Path(), DropKind::Move, [&](const DropProgress&) {
        EXPECT_TRUE(Read(from + "small.bin") == small) << "the original changed before the copy was whole";
    });
    EXPECT_EQ(moved.placed, 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(Read(room.Path() + "/small.bin") == small);
    EXPECT_FALSE(fs::exists(from + "small.bin"));

    // Stopped halfway: the original stays whole, no part is left.
    Write(from + "again.bin", small);
    const DropOutcome stopped = Drop({from + "again.bin"}, room.Path() + "/", DropKind::Move,
                                     [&](const DropProgress& p) { cancel = p.done > 0; });
    cancel = false;
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(Read(from + "again.bin") == small);
    EXPECT_EQ(Names(room.Path()), std::vector<std::string>{"small.bin"});

    struct Case {
        std::string target, told;
    };
    for (const Case& c : {Case{full.Path(), "No space left on device"}, Case{ro.Path(), "Read-only file system"}}) {
        messages.clear();
        Write(from + "large.bin", large);
        Write(from + "dir/a", "a");
        Write(from + "dir/z.bin", large);
        const DropOutcome done = Drop({from + "large.bin", from + "dir"}, c.target, DropKind::Move);
        ASSERT_EQ(messages.size(), 1u) << c.target;
        EXPECT_NE(messages[0].find("\"large.bin\" could not be moved into " + c.target + ": " + c.told),
                  std::string::npos)
            << messages[0];
        EXPECT_NE(messages[0].find("It is still where it was."), std::string::npos);
        EXPECT_EQ(done.placed, 0);
        EXPECT_TRUE(Read(from + "large.bin") == large);
        EXPECT_TRUE(Read(from + "dir/z.bin") == large);
        EXPECT_TRUE(Names(c.target).empty()) << "a part or a hidden copy was left";
    }
}

// A flash drive with FAT (fusefat: no mode can be set) or exFAT (no
// no-replace rename, no hard links): a copy, a move and a replace land, a
// program with execute bits too; a name taken in another letter case is
// asked about; a name taken while the copy ran is never overwritten.
TEST_F(FileDropTest, DropsLandOnFatAndExFatDrives) {
    struct Case {
        const char* name;
        testing::FlashDrive::Kind kind;
    };
    std::string skipped;
    int ran = 0;
    for (const Case& c : {Case{"FAT", testing::FlashDrive::Fat}, Case{"exFAT", testing::FlashDrive::ExFat}}) {
        SCOPED_TRACE(c.name);
        fs::create_directories(root + c.name);
        testing::FlashDrive drive(root + c.name, c.kind);
        if (!drive.Skipped().empty()) {
            skipped += std::string(c.name) + ": " + drive.Skipped() + ". ";
            continue;
        }
        ++ran;
        const std::string notes = drive.Folder() + "Notes";
        fs::create_directories(notes);
        messages.clear();
        Write(from + "a.txt", "a");
        Write(from + "tool", "#!/bin/sh\n");
        fs::permissions(from + "tool", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        Write(from + "moved.txt", "moved");
        EXPECT_EQ(Drop({from + "a.txt", from + "tool"}, notes, DropKind::Copy).placed, 2);
        EXPECT_EQ(Drop({from + "moved.txt"}, notes, DropKind::Move).placed, 1);
        EXPECT_TRUE(messages.empty()) << messages.front();
        EXPECT_EQ(Read(notes + "/a.txt"), "a");
        EXPECT_EQ(Read(notes + "/tool"), "#!/bin/sh\n");
        EXPECT_EQ(Read(notes + "/moved.txt"), "moved");
        EXPECT_FALSE(fs::exists(from + "moved.txt"));

        // Replaced on Yes; "A.TXT" is the drive's "a.txt", asked about and kept on No.
        Write(from + "a.txt", "newer a");
        Write(from + "A.TXT", "capital a");
        answers = {MessageAnswer::Yes, MessageAnswer::No};
        const DropOutcome replaced = Drop({from + "a.txt", from + "A.TXT"}, notes, DropKind::Move);
        EXPECT_EQ(replaced.placed, 1);
        EXPECT_EQ(replaced.skipped, 1);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_NE(messages[1].find("\"A.TXT\" is already in"), std::string::npos) << messages[1];
        EXPECT_EQ(Read(notes + "/a.txt"), "newer a");
        EXPECT_FALSE(fs::exists(from + "a.txt"));
        EXPECT_EQ(Read(from + "A.TXT"), "capital a");

        // Another program takes the name while the copy runs: its file stays.
        messages.clear();
        Write(from + "late.txt", Bytes(3 * 1024 * 1024, 'l'));
        bool taken = false;
        const DropOutcome late = Drop({from + "late.txt"}, notes, DropKind::Move, [&](const DropProgress& p) {
            if (p.done == 0 || taken) return;
            taken = true;
            Write(notes + "/late.txt", "the other program's");
        });
        EXPECT_EQ(late.placed, 0);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("\"late.txt\" could not be moved into " + notes + ": File exists"),
                  std::string::npos)
            << messages[0];
        EXPECT_EQ(Read(notes + "/late.txt"), "the other program's");
        EXPECT_TRUE(Read(from + "late.txt") == Bytes(3 * 1024 * 1024, 'l'));
        EXPECT_EQ(Names(notes), (std::vector<std::string>{"a.txt", "late.txt", "moved.txt", "tool"}));
    }
    if (ran == 0) GTEST_SKIP() << skipped;
}

// A drop a kill stopped leaves its hidden part copy; the next drop into the
// folder (and into a folder of it that a drop merges into) sweeps such
// parts. Nothing is swept that only looks like one, is no regular file, or
// is held by a drop under way.
TEST_F(FileDropTest, TheNextDropSweepsWhatAKilledDropLeft) {
    Write(from + "big.bin", Bytes(8 * 1024 * 1024, 'k'));
    for (const std::string& into : {to, to + "dir/"}) {
        fs::create_directories(into);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            FileDrop drop({from + "big.bin"}, into, DropKind::Copy, {});
            // Halfway through, it says so and waits for its end.
            drop.onProgress = [&](const DropProgress& p) {
                if (p.done < p.total / 2) return;
                (void)!::write(ready[1], "x", 1);
                ::pause();
            };
            drop.Run();
            ::_exit(1);
        }
        ::close(ready[1]);
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    }
    std::vector<std::string> left;
    for (const std::string& name : Names(to))
        if (name.find(".telvo-drop-") != std::string::npos) left.push_back(name);
    ASSERT_EQ(left.size(), 2u) << "no part copy of the killed drops";

    // What stays: names like ours but not of our pattern, a folder, a
    // link, a pipe (never opened), and the part a running drop holds.
    const std::vector<std::string> lookalikes{".telvo-drop-abc12", ".telvo-drop-abc1234", ".telvo-drop-ab-123",
                                              "telvo-drop-abc123", ".Telvo-drop-abc123"};
    for (const std::string& name : lookalikes) Write(to + name, "the user's");
    fs::create_directories(to + ".telvo-drop-fold01");
    fs::create_symlink("a.txt", to + ".telvo-drop-link01");
    ASSERT_EQ(::mkfifo((to + ".telvo-drop-pipe01").c_str(), 0600), 0);
    Write(to + ".telvo-drop-held01", "part");
    const int held = ::open((to + ".telvo-drop-held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    Write(from + "a.txt", "a");
    Write(from + "dir/b.txt", "b");
    answers = {MessageAnswer::Yes};  // the dropped "dir" goes into the one there
    const DropOutcome done = Drop({from + "a.txt", from + "dir"}, to, DropKind::Copy);
    ::close(held);
    EXPECT_EQ(done.placed, 2);
    std::vector<std::string> expected = lookalikes;
    for (const char* name : {".telvo-drop-fold01", ".telvo-drop-held01", ".telvo-drop-link01", ".telvo-drop-pipe01",
                             "a.txt", "dir", "dir/b.txt"})
        expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(to), expected);
}

}  // namespace
}  // namespace telvo::gadgets
