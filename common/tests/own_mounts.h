#pragma once
// Real read-only and full media for tests: tmpfs mounts of the test's own,
// made in a mount namespace of its own (a user namespace too when not run
// as root), so that the system gives its own reasons (EROFS, ENOSPC).
//
//   TEST(Suite, Name) {
//       if (telvo::test::RanWithOwnMounts()) return;
//       telvo::test::OwnMount ro(dir + "/ro");
//       ...
//       ro.MakeReadOnly();
//
// The first run starts this very test again under unshare(1) and takes its
// outcome as its own (skipped where no mount namespace can be made); inside
// the namespace RanWithOwnMounts answers false and the test goes on.

#include <string>

namespace telvo::test {

// True in the test's first run, which has run the test inside the
// namespace (or skipped it) by now; false inside the namespace.
bool RanWithOwnMounts();

// A tmpfs at path (made when missing) with tmpfs's mount options ("size=",
// "nr_inodes=": a tmpfs counts every name of a file against its inodes),
// gone with the object.
class OwnMount {
public:
    explicit OwnMount(std::string path, const std::string& options = "size=4m");
    ~OwnMount();
    OwnMount(const OwnMount&) = delete;
    OwnMount& operator=(const OwnMount&) = delete;
    const std::string& Path() const { return FPath; }
    bool Mounted() const { return FMounted; }
    // Mounted read-only from now on: what was put there stays readable.
    void MakeReadOnly();

private:
    std::string FPath;
    bool FMounted = false;
};

}  // namespace telvo::test
