/*
 * Makes display decisions without a window: a status image index from a message's flags, the five
 * status bar texts from account counts, and a fixed table of page layouts found by name.
 * ShowStatusBarTexts reads every count through TAccountList and passes each label through the
 * optional translate function.
 */
#include "notifier/mailview.h"

#include "common/text.h"

namespace telvo::notifier {

int GetStatusIcon(const TMailItem& m) {
    int image = int(m.Priority);
    if (m.HasAttachment) image = 6;
    if (m.New) image = 7;
    if (m.New && m.HasAttachment) image = 11;
    // Protection picks 12 to 15: 12 plain, plus 1 when new and 2 with an attachment, so a new
    // protected message with an attachment gets 15.
    if (m.Protect) image = 12 + (m.New ? 1 : 0) + (m.HasAttachment ? 2 : 0);
    // Ignoring shows only on unprotected messages; importance, spam and deletion then override all
    // earlier steps, deletion last.
    if (m.Ignored && !m.Protect) image = 5;
    if (m.Important) image = 9;
    if (m.Spam) image = kSpamImage;
    if (m.ToDelete) image = 8;
    return image;
}

StatusBarTexts ShowStatusBarTexts(const TAccountList& accounts, int num, bool hideViewed, bool single,
                                  int goodRows, const std::string& kb,
                                  const std::function<std::string(const std::string&)>& translate) {
    // Without a translate function the labels stay in English.
    auto T = [&](const std::string& s) { return translate ? translate(s) : s; };
    StatusBarTexts out;
    auto acc = accounts.Get(num);
    out.panels[0] = acc ? " " + acc->Status : T("Ready");
    int total;
    // With hideViewed the total is the account's unviewed count, 0 without an account; else a
    // single shown account gives all its messages; otherwise the caller's goodRows.
    if (hideViewed)
        total = acc ? accounts.CountUnviewed(num) : 0;
    else if (single && acc)
        total = acc->Mail ? acc->Mail->Count() : 0;
    else
        total = goodRows;
    out.panels[1] = T("Total: ") + std::to_string(total);
    int spam = 0, del = 0, size = 0;
    if (accounts.Count() > 0) {
        const bool one = single && acc;
        // When not showing one account, counts start at account 1 with countAll set, so num is
        // ignored and sizes are summed over every account.
        const int at = one ? num : 1;
        spam = accounts.CountStatus(StatusBit(misSpam), at, !one, hideViewed);
        del = accounts.CountStatus(StatusBit(misToBeDeleted), at, !one, hideViewed);
        if (one)
            size = acc->Size;
        else
            for (auto& a : accounts.Items) size += a->Size;
    }
    out.panels[2] = T("Spam: ") + std::to_string(spam);
    out.panels[3] = T("Delete: ") + std::to_string(del);
    out.panels[4] = T("Size: ") + std::to_string(size) + " " + kb;
    return out;
}

const std::vector<PageLayout>& PageLayouts() {
    // The vector is built once on the first call and returned by reference afterwards, so
    // references LayoutFor hands out stay valid.
    static const std::vector<PageLayout> layouts = [] {
        std::vector<PageLayout> v(5);
        v[0].name = "Horizontal";
        v[1].name = "Vertical";
        v[1].previewBelow = true;
        v[1].junkShare = 0.5;
        v[2].name = "Left";
        v[2].junkBelow = true;
        v[2].junkShare = 0.5;
        v[3].name = "No Preview";
        v[3].preview = false;
        v[3].junkShare = 0.5;
        v[4].name = "EMail Window Only";
        v[4].preview = false;
        v[4].junk = false;
        return v;
    }();
    return layouts;
}

const PageLayout& LayoutFor(const std::string& name) {
    for (auto& l : PageLayouts())
        if (SameText(l.name, name)) return l;
    return PageLayouts().front();
}

}  // namespace telvo::notifier
