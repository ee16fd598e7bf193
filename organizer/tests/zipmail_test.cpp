// Zip and mail: archive names proposed for a drop, archives checked by
// Info-ZIP (unzip -t, zipinfo), 7z and Python's zipfile, real AES, what is
// left out and what is counted as skipped, an old archive kept whole by
// every run that does not finish, and the mail hand-over.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include "archive/engine/archivelock.h"
#include "archive/engine/messages.h"
#include "archive/formats/tests/toolrun.h"
#include "common/text.h"
#include "organizer/mail.h"
#include "organizer/zipmail.h"
#include "test_env.h"

namespace telvo::zipmail {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using platform::MessageAnswer;

// Settings for a plain zip of the given paths into one archive; the pass phrase and method keep
// their defaults.
Settings Zip(std::vector<std::string> files, std::string archive) {
    Settings s;
    s.files = std::move(files);
    s.archivePath = std::move(archive);
    return s;
}

// Builds on testing::Profile, whose root, Write, Read, messages, answer, Prompts and launcher the
// tests use; the helpers here run outside tools on archives and list what is left in the temp
// folder.
class ZipMailTest : public testing::Profile {
protected:
    // Joins by plain concatenation, so rel is given without a leading separator.
    std::string P(const std::string& rel) { return root + rel; }
    // Callbacks whose prompts keep what the boxes would show.
    Callbacks Cb() {
        Callbacks cb;
        // The fixture's prompts record the text of each message in messages and answer questions
        // with answer, which the tests set beforehand.
        cb.prompts = Prompts();
        return cb;
    }
    struct Run {
        int exit = -1;
        std::string out;
    };
    // Output goes to tool.out under root and is read back; each call overwrites the previous
    // output, so a result must be used before the next Tool call.
    Run Tool(const Strings& argv) {
        Run r;
        r.exit = arc::test::RunToFile(argv, root + "tool.out");
        r.out = Read(root + "tool.out");
        return r;
    }
    Strings Names(const std::string& zip) {
        // zipinfo -1 prints one entry name per line; empty pieces, such as the one after the last
        // newline, are dropped, and sorting makes comparisons independent of the order inside the
        // archive.
        Strings names = SplitString(Tool({"zipinfo", "-1", zip}).out, '\n');
        names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Python's zipfile opens the archive and checks every entry's CRC.
    bool PythonZipfileAccepts(const std::string& zip, const std::string& password = {}) {
        // The archive and the password arrive as argv[1] and argv[2]; an empty password is false
        // in Python, so setpassword is skipped, and the exit code is 0 only when testzip finds no
        // bad entry.
        return Tool({"/usr/bin/python3", "-c",
                     "import sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1])\n"
                     "if sys.argv[2]: z.setpassword(sys.argv[2].encode())\n"
                     "sys.exit(0 if z.testzip() is None else 1)\n",
                     zip, password})
                   .exit == 0;
    }
    Strings MailFolders() {
        Strings out;
        // rfind starting at position 0 matches only a prefix, so only entries whose names begin
        // with mail- are collected.
        for (const auto& e : fs::directory_iterator(platform::TempFolder()))
            if (e.path().filename().string().rfind("mail-", 0) == 0) out.push_back(e.path().string());
        return out;
    }
    // Entries whose names begin with arc count as work files; every run, whatever its outcome, is
    // expected to leave none.
    Strings WorkLeftovers() {
        Strings out;
        for (const auto& e : fs::directory_iterator(platform::TempFolder()))
            if (e.path().filename().string().rfind("arc", 0) == 0) out.push_back(e.path().string());
        return out;
    }
};

TEST(ZipMailNames, Proposals) {
    struct Case {
        const char* path;
        bool folder;
        const char* archive;
    };
    // For a dropped folder the archive goes inside it, and the folder name loses only its last
    // dot-part: my.trip.2009 gives my.trip.zip, and .config gives config.zip. For a dropped file,
    // the folder's whole name is used, so Docs.old gives Docs.old.zip. At the root there is no
    // name, so Archive.zip is used.
    const Case cases[] = {
        {"/d/Photos/Trip.2009", true, "/d/Photos/Trip.2009/Trip.zip"},
        {"/d/Photos/Trip.2009/", true, "/d/Photos/Trip.2009/Trip.zip"},
        {"/d/Photos/my.trip.2009", true, "/d/Photos/my.trip.2009/my.trip.zip"},
        {"/d/Photos", true, "/d/Photos/Photos.zip"},
        {"/home/ann/.config", true, "/home/ann/.config/config.zip"},
        {"/c/Docs/a.txt", false, "/c/Docs/Docs.zip"},
        {"/c/Docs.old/a.txt", false, "/c/Docs.old/Docs.old.zip"},
        {"/a.txt", false, "/Archive.zip"},
        {"/", true, "/Archive.zip"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProposeArchive(c.path, c.folder), c.archive) << c.path;

    struct Ext {
        const char* name;
        bool zip;
    };
    // Case is ignored and surrounding spaces are trimmed; ".zip" on its own counts, but a bare
    // "zip" does not.
    const Ext exts[] = {{"a.zip", true}, {"a.ZIP", true}, {" b.Zip ", true}, {"a.zip.txt", false},
                        {"a", false},    {"zip", false},  {".zip", true}};
    for (const Ext& e : exts) EXPECT_EQ(HasZipExtension(e.name), e.zip) << e.name;
    // Choices 0 and 2 give AES-128 and AES-256, and 3 gives the classic method; choice 1 is
    // checked as AES-192 through 7z's listing further down.
    EXPECT_EQ(MethodOfChoice(0), arc::emAES2_128);
    EXPECT_EQ(MethodOfChoice(2), arc::emAES2_256);
    EXPECT_EQ(MethodOfChoice(3), arc::emZIP_v2);
}

// Hidden entries (.hidden, .git) are left out, and an empty folder becomes an entry with a
// trailing slash. Only the archive being written is excluded, not a file of the same name deeper
// down.
TEST_F(ZipMailTest, AFolderWithoutItsOwnArchiveAndHiddenFiles) {
    Write(P("Trip.2009/a.jpg"), "photo a");
    Write(P("Trip.2009/sub/b.jpg"), std::string(100000, 'b'));
    Write(P("Trip.2009/sub/Trip.zip"), "a file that only shares the archive's name");
    Write(P("Trip.2009/.hidden"), "dot file");
    Write(P("Trip.2009/.git/config"), "hidden folder");
    fs::create_directories(P("Trip.2009/empty"));
    Write(P("Trip.2009/Trip.zip"), "old archive");
    answer = MessageAnswer::Yes;  // replace it

    const Settings s = Zip({P("Trip.2009")}, ProposeArchive(P("Trip.2009")));
    ASSERT_EQ(s.archivePath, P("Trip.2009/Trip.zip"));
    const Result r = WriteArchive(s, Cb());
    ASSERT_EQ(r.outcome, Outcome::Done);
    // Exactly one question is asked: the confirmation to replace the old archive.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], P("Trip.2009/Trip.zip") + " already exists, overwrite?");
    // written counts files only, so a.jpg, sub/b.jpg and sub/Trip.zip make 3; empty/ is listed but
    // not counted, and the hidden entries are neither written nor skipped.
    EXPECT_EQ(r.written, 3);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_EQ(Names(s.archivePath), (Strings{"a.jpg", "empty/", "sub/Trip.zip", "sub/b.jpg"}));
    EXPECT_EQ(Tool({"unzip", "-tqq", s.archivePath}).exit, 0);
    EXPECT_EQ(Tool({"7z", "t", s.archivePath}).exit, 0);
    EXPECT_TRUE(PythonZipfileAccepts(s.archivePath));
    EXPECT_TRUE(WorkLeftovers().empty());

    // Zipped again, the archive is still not inside itself.
    const Result again = WriteArchive(s, Cb());
    // answer is still Yes from above, so the existing archive is replaced again rather than added
    // to.
    ASSERT_EQ(again.outcome, Outcome::Done);
    EXPECT_EQ(Names(s.archivePath), (Strings{"a.jpg", "empty/", "sub/Trip.zip", "sub/b.jpg"}));
}

TEST_F(ZipMailTest, SeveralDropsSkippedFilesAreCounted) {
    Write(P("Docs/a.txt"), "a");
    Write(P("Docs/b.txt"), "b");
    Write(P("Docs/.profile"), "hidden, left out");
    Write(P("Docs/sub/a.txt"), "below a dropped file's folder: not dropped");
    Write(P("More/a.txt"), "another a");
    Write(P("Folder/c.txt"), "c");
    Write(P("Folder/a.txt"), "a third a");
    fs::create_symlink(P("nowhere"), P("Folder/dangling.txt"));
    ASSERT_EQ(::mkfifo(P("Folder/pipe").c_str(), 0600), 0);
    // Docs/.profile is dropped by name yet left out as hidden, and it does not count among the
    // skips. Docs/sub is never reached, because only files from Docs are dropped.
    const Settings s = Zip({P("Docs/a.txt"), P("Docs/b.txt"), P("Docs/.profile"), P("More/a.txt"), P("Folder"),
                            P("Docs/gone.txt")},
                           ProposeArchive(P("Docs/a.txt"), false));
    EXPECT_EQ(s.archivePath, P("Docs/Docs.zip"));
    const Result r = WriteArchive(s, Cb());
    ASSERT_EQ(r.outcome, Outcome::Done);
    // The first "a.txt" wins; the pipe is never opened.
    EXPECT_EQ(Names(s.archivePath), (Strings{"a.txt", "b.txt", "c.txt"}));
    // unzip -p prints the entry's bytes, which shows that the kept a.txt comes from Docs, the
    // first one dropped.
    EXPECT_EQ(Tool({"unzip", "-p", s.archivePath, "a.txt"}).out, "a");
    EXPECT_EQ(r.written, 3);
    // Two more "a.txt", the dangling link, the pipe and the vanished file.
    EXPECT_EQ(r.skipped, 5);
    const std::string text = SkippedText(r);
    // rfind at position 0 checks that the text begins with the count line; the skipped paths are
    // expected later in the same text.
    EXPECT_EQ(text.rfind("5 files or folders could not be added to the archive.", 0), 0u) << text;
    EXPECT_NE(text.find(P("Docs/gone.txt")), std::string::npos);
    EXPECT_NE(text.find(P("Folder/pipe")), std::string::npos);
    // Skips are reported only through the result; no message is shown while writing.
    EXPECT_TRUE(messages.empty());
}

TEST_F(ZipMailTest, UnreadableFilesAreSkipped) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Write(P("Docs/a.txt"), "a");
    Write(P("Docs/secret.txt"), "s");
    // With no permission bits, the folder walk still finds the file but cannot read it. It ends up
    // in skippedPaths, while the run itself finishes as Done.
    fs::permissions(P("Docs/secret.txt"), fs::perms::none);
    const Result r = WriteArchive(Zip({P("Docs")}, P("out.zip")), Cb());
    ASSERT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.skippedPaths, Strings{P("Docs/secret.txt")});
    EXPECT_TRUE(messages.empty());
}

TEST_F(ZipMailTest, PassPhrasesWriteZipCryptoAndRealAes) {
    Write(P("Docs/a.txt"), std::string(5000, 'x') + "end");
    // Positional members: the third holds the pass phrase and the fourth the method, here choice
    // 3.
    Settings s{{P("Docs/a.txt")}, P("crypto.zip"), "pass phrase", MethodOfChoice(3)};
    ASSERT_EQ(WriteArchive(s, Cb()).outcome, Outcome::Done);
    EXPECT_EQ(Tool({"unzip", "-tqq", "-P", "pass phrase", s.archivePath}).exit, 0);
    // A wrong pass phrase must make unzip fail, which shows the entry really is encrypted.
    EXPECT_NE(Tool({"unzip", "-tqq", "-P", "wrong", s.archivePath}).exit, 0);
    EXPECT_TRUE(PythonZipfileAccepts(s.archivePath, "pass phrase"));
    // -slt prints technical fields for each entry, including the encryption method, which is how
    // ZipCrypto and the AES key sizes are told apart.
    EXPECT_NE(Tool({"7z", "l", "-slt", s.archivePath}).out.find("ZipCrypto"), std::string::npos);

    for (int choice : {0, 1, 2}) {
        s.archivePath = P("aes" + std::to_string(choice) + ".zip");
        s.method = MethodOfChoice(choice);
        ASSERT_EQ(WriteArchive(s, Cb()).outcome, Outcome::Done);
        const std::string listing = Tool({"7z", "l", "-slt", "-ppass phrase", s.archivePath}).out;
        // bits is indexed by choice, so choices 0, 1 and 2 must map to 128-, 192- and 256-bit AES
        // in that order.
        const char* bits[] = {"AES-128", "AES-192", "AES-256"};
        EXPECT_NE(listing.find(bits[choice]), std::string::npos) << listing;
        EXPECT_EQ(Tool({"7z", "t", "-ppass phrase", s.archivePath}).exit, 0);
        EXPECT_NE(Tool({"7z", "t", "-pwrong", s.archivePath}).exit, 0);
        // zipinfo runs without the pass phrase, so entry names must stay readable in AES archives.
        EXPECT_EQ(Names(s.archivePath), Strings{"a.txt"});
    }
}

TEST_F(ZipMailTest, RunsThatDoNotFinishLeaveTheOldArchiveByteForByte) {
    Write(P("Docs/a.txt"), "new");
    // Twenty files of 200000 bytes make the run long enough for the cancel callback below to be
    // polled several times.
    for (int i = 0; i < 20; ++i) Write(P("Docs/big" + std::to_string(i) + ".bin"), std::string(200000, char('a' + i)));
    // zip -j stores a.txt without its folder, giving a one-entry old archive whose bytes every
    // unfinished run must leave untouched.
    ASSERT_EQ(Tool({"zip", "-qj", P("Docs/Docs.zip"), P("Docs/a.txt")}).exit, 0);
    const std::string old = Read(P("Docs/Docs.zip"));
    const Settings s = Zip({P("Docs")}, P("Docs/Docs.zip"));

    // No to the question.
    answer = MessageAnswer::No;
    EXPECT_EQ(WriteArchive(s, Cb()).outcome, Outcome::Refused);
    EXPECT_EQ(Read(P("Docs/Docs.zip")), old);

    // Yes, but nothing can be written: everything dropped is gone.
    answer = MessageAnswer::Yes;
    messages.clear();
    // The replace question is answered Yes, but nothing can be added, so messages holds the
    // question first and the error second.
    EXPECT_EQ(WriteArchive(Zip({P("Docs/gone.txt")}, P("Docs/Docs.zip")), Cb()).outcome, Outcome::Failed);
    EXPECT_EQ(Read(P("Docs/Docs.zip")), old);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[1].find("Error#: "), std::string::npos);

    // Cancelled in the middle of the writing.
    int blocks = 0;
    Callbacks cb;
    cb.prompts = Prompts();
    // cancelled returns true from its fourth call on, so the run stops partway through writing;
    // blocks ending above 3 shows it was polled during the run.
    cb.cancelled = [&] { return ++blocks > 3; };
    EXPECT_EQ(WriteArchive(s, cb).outcome, Outcome::Cancelled);
    EXPECT_GT(blocks, 3);
    EXPECT_EQ(Read(P("Docs/Docs.zip")), old);
    // A cancelled run removes its work files as well as keeping the old archive.
    EXPECT_TRUE(WorkLeftovers().empty());

    // Finished: replaced, never added to.
    ASSERT_EQ(WriteArchive(s, Cb()).outcome, Outcome::Done);
    // 20 big files plus a.txt make 21 entries. The old Docs.zip inside Docs is the target itself
    // and is left out, and its own entry is not carried over.
    EXPECT_EQ(Names(P("Docs/Docs.zip")).size(), 21u);
}

// No archive at the start, but another writer of the suite puts one there
// while this run builds its own (and is done before this one holds it) or
// while this one waits for it: the run asks as if it had found that archive
// at its start. No keeps the other's archive byte for byte; Yes replaces it.
TEST_F(ZipMailTest, AnArchiveMadeMeanwhileIsAskedAboutAsAtTheStart) {
    Write(P("Docs/a.txt"), "mine");
    Write(P("other/b.txt"), "the other writer's");
    // other.zip is built once, and its bytes are written in as the other writer's archive in every
    // round.
    ASSERT_EQ(Tool({"zip", "-qj", P("other.zip"), P("other/b.txt")}).exit, 0);
    const std::string theirs = Read(P("other.zip"));
    const Settings s = Zip({P("Docs/a.txt")}, P("Docs/Docs.zip"));
    // Four rounds: the archive appears either while this run builds, through its begin callback,
    // or while it waits on a lock held by a thread. Each case is answered No and then Yes.
    for (const bool whileWaiting : {false, true}) {
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::string(whileWaiting ? "made while waiting" : "made while building") +
                         (yes ? ", Yes" : ", No"));
            // Each round starts with no archive, so any question can only come from the archive
            // made meanwhile.
            fs::remove(s.archivePath);
            messages.clear();
            answer = yes ? MessageAnswer::Yes : MessageAnswer::No;
            // The other writer: a thread that holds the archive until told
            // to write it and let go.
            std::promise<void> letGo, holding;
            std::thread other;
            if (whileWaiting) {
                other = std::thread([&] {
                    arc::TArchiveLock lock;
                    lock.Acquire(s.archivePath, {}, {});
                    holding.set_value();
                    letGo.get_future().wait();
                    Write(s.archivePath, theirs);
                });
                // Waiting here ensures Acquire has returned before WriteArchive starts, so the run
                // finds the archive busy.
                holding.get_future().wait();
            }
            bool made = false;
            Callbacks cb = Cb();
            // begin gets the text for each step: a dropped file's path while building, or the busy
            // text while waiting on the lock. made keeps the other archive from being produced
            // twice.
            cb.begin = [&](const std::string& text) {
                if (made) return;
                if (!whileWaiting && text == P("Docs/a.txt")) {
                    Write(s.archivePath, theirs);
                    made = true;
                } else if (whileWaiting && text == arc::ArchiveBusyText(s.archivePath)) {
                    letGo.set_value();
                    made = true;
                }
            };
            const Outcome outcome = WriteArchive(s, cb).outcome;
            // Joined before the checks so that, in every round, the thread has written theirs and
            // ended.
            if (other.joinable()) other.join();
            ASSERT_TRUE(made);
            // Exactly one replace question is asked, even though no archive existed when the run
            // began.
            EXPECT_EQ(messages, Strings{s.archivePath + " already exists, overwrite?"});
            EXPECT_EQ(outcome, yes ? Outcome::Done : Outcome::Refused);
            if (yes)
                EXPECT_EQ(Names(s.archivePath), Strings{"a.txt"});
            else
                EXPECT_EQ(Read(s.archivePath), theirs);
            EXPECT_TRUE(WorkLeftovers().empty());
        }
    }
}

TEST_F(ZipMailTest, NamesThatCannotBeWritten) {
    Write(P("Docs/a.txt"), "a");
    // An empty name and a missing folder are both refused before any file is read, each with one
    // message.
    EXPECT_EQ(WriteArchive(Zip({P("Docs/a.txt")}, ""), Cb()).outcome, Outcome::Refused);
    EXPECT_EQ(WriteArchive(Zip({P("Docs/a.txt")}, P("no/such/folder/x.zip")), Cb()).outcome, Outcome::Refused);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "No filename specified");
    // The folder in the message keeps its trailing separator.
    EXPECT_EQ(messages[1], "The folder " + P("no/such/folder/") + " does not exist.");
    // A name without an extension gets ".zip".
    EXPECT_EQ(WriteArchive(Zip({P("Docs/a.txt")}, P("plain")), Cb()).outcome, Outcome::Done);
    EXPECT_TRUE(fs::exists(P("plain.zip")));
}

// Each mail moves the archive out of its place into its own mail- folder under the temp folder;
// the two runs get two separate folders, which SweepMailFolders removes.
TEST_F(ZipMailTest, MailedArchivesStayPrivateUntilTheNextStart) {
    Write(P("Docs/a.txt"), "a");
    const Settings s = Zip({P("Docs/a.txt")}, P("Docs/Docs.zip"));
    for (int run = 0; run < 2; ++run) {
        const Result r = WriteArchive(s, Cb());
        ASSERT_EQ(r.outcome, Outcome::Done);
        // MailArchive returns true here: the run had no skips, so no question is asked.
        ASSERT_TRUE(MailArchive(s.archivePath, r, "Sent with Telvo", Prompts()));
        EXPECT_FALSE(fs::exists(s.archivePath));
    }
    ASSERT_EQ(launcher->calls.size(), 2u);
    for (const auto& call : launcher->calls) {
        EXPECT_EQ(call.kind, "mail");
        EXPECT_TRUE(call.mail.to.empty());
        EXPECT_EQ(call.mail.body, "Sent with Telvo");
        ASSERT_EQ(call.mail.attachments.size(), 1u);
        const std::string mailed = call.mail.attachments[0];
        EXPECT_EQ(fs::path(mailed).filename(), "Docs.zip");
        // TempFolder ends with a separator, hence the appended slash; the attachment sits exactly
        // one folder below it.
        EXPECT_EQ(fs::path(mailed).parent_path().parent_path().string() + "/", platform::TempFolder());
        EXPECT_EQ(Names(mailed), Strings{"a.txt"});
    }
    // The two runs attach different paths, so the second mail never reuses the first one's folder.
    EXPECT_NE(launcher->calls[0].mail.attachments, launcher->calls[1].mail.attachments);
    EXPECT_EQ(MailFolders().size(), 2u);
    SweepMailFolders();
    EXPECT_TRUE(MailFolders().empty());
}

// An archive name that is a link: the archive is written where it leads,
// the link stays, and that file is what goes to the mail (a link handed
// over would lead nowhere from the mail's folder); a mail not handed over
// puts it back there.
TEST_F(ZipMailTest, AnArchiveNamedThroughALinkIsWrittenAndMailedWhereItLeads) {
    Write(P("Docs/a.txt"), "a");
    Write(P("Shared/Docs.zip"), "old archive");
    // The link target is relative and resolves from Docs, so it leads to Shared/Docs.zip.
    fs::create_symlink("../Shared/Docs.zip", P("Docs/Docs.zip"));
    const Settings s = Zip({P("Docs/a.txt")}, P("Docs/Docs.zip"));
    answer = MessageAnswer::Yes;
    for (const bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver ? "mailed" : "not mailed");
        const Result r = WriteArchive(s, Cb());
        ASSERT_EQ(r.outcome, Outcome::Done);
        EXPECT_TRUE(fs::is_symlink(P("Docs/Docs.zip")));
        EXPECT_EQ(Names(P("Shared/Docs.zip")), Strings{"a.txt"});
        // launcher->result decides whether the hand-over to the mail program succeeds.
        launcher->result = handedOver;
        EXPECT_EQ(MailArchive(s.archivePath, r, "", Prompts()), handedOver);
        EXPECT_TRUE(fs::is_symlink(P("Docs/Docs.zip")));
        // Handed over, the file the link leads to has moved to the mail folder; not handed over,
        // it is back in Shared.
        EXPECT_EQ(fs::exists(P("Shared/Docs.zip")), !handedOver);
    }
    ASSERT_EQ(launcher->calls.size(), 2u);
    const std::string mailed = launcher->calls[1].mail.attachments.at(0);
    // symlink_status does not follow links, so this shows a regular file was attached, not the
    // link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(mailed)));
    EXPECT_EQ(Names(mailed), Strings{"a.txt"});
}

TEST_F(ZipMailTest, SkippedFilesAskAndRefusedMailsKeepTheArchive) {
    Write(P("Docs/a.txt"), "a");
    const Settings s = Zip({P("Docs/a.txt"), P("Docs/gone.txt")}, P("Docs/Docs.zip"));
    Result r = WriteArchive(s, Cb());
    ASSERT_EQ(r.outcome, Outcome::Done);
    ASSERT_EQ(r.skipped, 1);
    answer = MessageAnswer::No;
    // With one skip and No to the question, nothing reaches the launcher and the archive stays
    // where it was written.
    EXPECT_FALSE(MailArchive(s.archivePath, r, "", Prompts()));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("1 file or folder could not be added"), std::string::npos);
    EXPECT_NE(messages[0].find("Mail the archive anyway?"), std::string::npos);
    EXPECT_TRUE(launcher->calls.empty());
    EXPECT_TRUE(fs::exists(s.archivePath));

    // The mail program cannot be started: the archive is back in its place.
    answer = MessageAnswer::Yes;
    launcher->result = false;
    // The bytes are taken before the failed hand-over, so the archive that comes back can be
    // compared with them exactly.
    const std::string bytes = Read(s.archivePath);
    EXPECT_FALSE(MailArchive(s.archivePath, r, "", Prompts()));
    EXPECT_EQ(Read(s.archivePath), bytes);
}

TEST_F(ZipMailTest, RefusalsAndQuestionsReachTheCallerNotABox) {
    // Any box shown through the platform hook fails the test, so every message must go through the
    // prompts given here.
    platform::setMessageHook([](const platform::MessageRequest& r) {
        ADD_FAILURE() << "zip and mail showed a box: " << r.text;
        return MessageAnswer::Yes;
    });
    using K = platform::MessageKind;
    std::vector<std::pair<K, std::string>> told;
    std::vector<platform::MessageRequest> asked;
    MessageAnswer reply = MessageAnswer::No;
    UserPrompts prompts;
    // tell records each message with its kind, and ask records each question and returns reply,
    // which starts as No.
    prompts.tell = [&](K kind, const std::string& text) { told.emplace_back(kind, text); };
    prompts.ask = [&](const platform::MessageRequest& r) {
        asked.push_back(r);
        return reply;
    };
    Write(P("Docs/a.txt"), "a");
    Write(P("Docs/Docs.zip"), "old");
    struct Case {
        const char* name;
        Settings settings;
        Outcome outcome;
        std::vector<std::pair<K, std::string>> told;
    };
    // "replace declined" tells nothing: its only message is the replace question, which goes to
    // ask and gets No.
    const Case cases[] = {
        {"no name", Zip({P("Docs/a.txt")}, ""), Outcome::Refused, {{K::Information, "No filename specified"}}},
        {"no folder", Zip({P("Docs/a.txt")}, P("none/x.zip")), Outcome::Refused,
         {{K::Information, "The folder " + P("none/") + " does not exist."}}},
        {"replace declined", Zip({P("Docs/a.txt")}, P("Docs/Docs.zip")), Outcome::Refused, {}},
        {"nothing to write", Zip({P("Docs/gone.txt")}, P("Docs/new.zip")), Outcome::Failed,
         {{K::Error, ErrorText(P("Docs/new.zip"), "", arc::msg::NothingToDo)}}},
    };
    for (const Case& c : cases) {
        told.clear();
        asked.clear();
        Callbacks cb;
        cb.prompts = prompts;
        EXPECT_EQ(WriteArchive(c.settings, cb).outcome, c.outcome) << c.name;
        EXPECT_EQ(told, c.told) << c.name;
    }
    // The replace question keeps its box: a confirmation, Yes or No.
    told.clear();
    Callbacks cb;
    cb.prompts = prompts;
    EXPECT_EQ(WriteArchive(Zip({P("Docs/a.txt")}, P("Docs/Docs.zip")), cb).outcome, Outcome::Refused);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, K::Confirmation);
    EXPECT_FALSE(asked[0].withCancel);
    EXPECT_EQ(asked[0].text, P("Docs/Docs.zip") + " already exists, overwrite?");
    // Unanswered, the old archive stays.
    EXPECT_EQ(WriteArchive(Zip({P("Docs/a.txt")}, P("Docs/Docs.zip"))).outcome, Outcome::Refused);
    EXPECT_EQ(Read(P("Docs/Docs.zip")), "old");

    // Skipped files: the mail question, unanswered or No, mails nothing.
    reply = MessageAnswer::Yes;
    const Settings s = Zip({P("Docs/a.txt"), P("Docs/gone.txt")}, P("Docs/out.zip"));
    const Result r = WriteArchive(s, cb);
    ASSERT_EQ(r.outcome, Outcome::Done);
    // reply is Yes, but default prompts never reach it, so the archive with a skip is still not
    // mailed.
    EXPECT_FALSE(MailArchive(s.archivePath, r, ""));
    reply = MessageAnswer::No;
    asked.clear();
    EXPECT_FALSE(MailArchive(s.archivePath, r, "", prompts));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, K::Confirmation);
    // The question is the skipped text, a blank line, and then the question itself.
    EXPECT_EQ(asked[0].text, SkippedText(r) + "\n\nMail the archive anyway?");
    EXPECT_TRUE(launcher->calls.empty());
    // A composer that cannot start is told, and the archive is back.
    reply = MessageAnswer::Yes;
    launcher->result = false;
    told.clear();
    EXPECT_FALSE(MailArchive(s.archivePath, r, "", prompts));
    // A failed start is reported through tell as an error, and not through ask.
    EXPECT_EQ(told, (std::vector<std::pair<K, std::string>>{
                        {K::Error, "The mail program could not be started to write the message."}}));
    EXPECT_TRUE(fs::exists(s.archivePath));
    // messages stays empty because every message in this test went through prompts.
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace telvo::zipmail
