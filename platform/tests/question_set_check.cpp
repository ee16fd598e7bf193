// Compiled by the test suite, never linked: an owner's answerer must give
// every question type of its set an answer of that type's Answer, or the
// owner does not build. TELVO_CASE picks the owner.
#include <optional>
#include <string>
#include <variant>

#include "platform/job.h"

namespace telvo::platform {

struct PasswordQuestion {
    using Answer = std::string;
    std::string fileName;
};
struct DiskQuestion {
    using Answer = bool;
    std::string text;
};
using Questions = std::variant<PasswordQuestion, DiskQuestion>;

bool Answer(JobQuestion& question) {
    return answerWith<Questions>(
        question, Overloaded{[](const PasswordQuestion&) -> std::optional<std::string> { return "secret"; }
#if TELVO_CASE == 1  // every type answered
                             ,
                             [](const DiskQuestion&) { return true; }
#elif TELVO_CASE == 2  // the disk question forgotten
#elif TELVO_CASE == 3  // the disk question given a text for its yes or no
                             ,
                             [](const DiskQuestion&) { return std::string("yes"); }
#endif
                  });
}

}  // namespace telvo::platform
