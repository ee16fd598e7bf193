/*
 * Wraps an xbase::Executor as the UpgradeServer that CreateUpgradeServer returns, passing each
 * command and its arguments straight through.
 */
#include "upgrade.h"

#include "xbase/xbase.h"

namespace telvo {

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

std::unique_ptr<UpgradeServer> CreateUpgradeServer() { return std::make_unique<XbaseServer>(); }

}  // namespace telvo
