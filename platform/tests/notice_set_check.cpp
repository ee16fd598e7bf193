// Compiled by the test suite, never linked: an owner's reader must take
// every notice type of its set, or the owner does not build. TELVO_CASE
// picks the owner.
#include <string>
#include <variant>

#include "platform/job.h"

namespace telvo::platform {

struct Progress {
    int percent;
};
struct FileDone {
    std::string name;
};
using Notices = std::variant<Progress, FileDone>;

bool Read(const JobNotice& notice, int& percent) {
    return visitNotice<Notices>(notice, Overloaded{[&](const Progress& p) { percent = p.percent; }
#if TELVO_CASE == 1  // every type read
                                                   ,
                                                   [](const FileDone&) {}
#elif TELVO_CASE == 2  // the file notice forgotten
#endif
                                        });
}

#if TELVO_CASE == 3  // a pointer into the core's state sent as a notice
void Send(JobContext& ctx, const FileDone& current) { ctx.notify(&current); }
#endif

}  // namespace telvo::platform
