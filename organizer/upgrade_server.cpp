#include "upgrade.h"

#include "xbase/xbase.h"

namespace telvo {

#ifdef TELVO_XBASE_EXECUTOR
namespace {

class XbaseServer final : public UpgradeServer {
public:
    void Execute(std::string_view command, const std::vector<std::string>& args) override {
        executor_.Execute(command, args);
    }

private:
    xbase::Executor executor_;
};

}  // namespace
#endif

std::unique_ptr<UpgradeServer> CreateUpgradeServer() {
#ifdef TELVO_XBASE_EXECUTOR
    return std::make_unique<XbaseServer>();
#else
    return nullptr;
#endif
}

}  // namespace telvo
