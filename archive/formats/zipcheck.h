#pragma once
// TZipCheck tests an archive of any testable kind: the kind's extractor
// decodes every selected entry without writing anything, and each entry's
// verdict comes out through OnStatus.
//
//   TZipCheck c;
//   c.SetArchiveFile("/in/a.zip");
//   c.OnStatus = [](const std::string& name, bool pass) { ... };
//   c.Activate();
//
// Passwords typed during the run are kept in Passwords. When a gzip file
// held a tar, ArchiveFile names the temporary tar afterwards.

#include <functional>
#include <string>

#include "archive/engine/extractor.h"

namespace telvo::arc {

class TZipCheck : public TUnBase {
public:
    TZipCheck();

    std::function<void(const std::string& fileName, bool passFail)> OnStatus;
    // After each verdict; stands in for the extractors' OnEnd.
    std::function<void(const std::string& fileName)> OnEnd;

    void Activate();
};

}  // namespace telvo::arc
