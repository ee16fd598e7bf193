#pragma once
// The HTML page the organizer's feed gadget shows: a style sheet in the
// caller's colour, the channel's title link, description and copyright, and
// one row per item title. Lines end in CR LF.

#include <string>
#include <string_view>
#include <vector>

#include "feedparser.h"

namespace telvo::feeds {

std::string PageHeader(std::string_view color, std::string_view title);
std::string ItemCell(const RSSItem& item);
// The rows of one pair of items; partner may be null (the last, odd item).
void AddItemRow(std::vector<std::string>& lines, const RSSItem& first, const RSSItem* partner);
// The page's lines, without line ends.
std::vector<std::string> RenderFeedLines(const FeedParser& feed, std::string_view color);
// Each line followed by CR LF.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);

// "&", "<", ">" and the double quote as entities.
std::string EscapeHtml(std::string_view text);
// An href value: "&" and the double quote escaped; a link with a scheme
// other than http, https or mailto becomes empty.
std::string SafeHref(std::string_view link);
// Feed-supplied markup with scripts, event attributes, comments, links of
// other schemes and markup that carries a document ("srcdoc", frames,
// objects) or navigates by itself ("meta") removed; everything else kept.
std::string SanitizeHtml(std::string_view html);
// Whether a link may stand in the page: no scheme, or http, https, mailto.
bool IsAllowedLink(std::string_view link);

}  // namespace telvo::feeds
