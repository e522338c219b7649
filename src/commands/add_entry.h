// The shared step of the guestbook and the download log: one entry, built
// from an entry template, put at the top of a page right after its
// "<!insert>" marker, under the page lock.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/lock.h"

namespace mivot {

// Fills the entry template State.AddPath with the fields left in FormData and
// the standard tags, and inserts it, after one CR, right after the first
// "<!insert>" (any letter case) of State.InPath, which is saved in place.
// Both paths must lie inside the web root, or with `allow_listed_roots` inside
// a [Config] AllowedPaths directory. A page without the marker is left as it
// is and the request ends with the File Error page naming it. Writes no answer
// on success; PageText then holds the saved page.
void AddEntry(bool allow_listed_roots = false);

// `page` with CR + `entry` put right after its first "<!insert>" (case
// ignored); nullopt when the page has no such marker.
std::optional<std::string> InsertEntryIn(std::string_view page, std::string_view entry);

// Takes `lock` for a page that is about to be loaded, changed and saved at
// `page_path`. A directory that is not there is let through (the load or the
// save then answers with its own error page); any other failure ends the
// request with the File Error page.
void LockPage(platform::PageLock& lock, const std::string& page_path);

// Replaces "<!Remote_Host>" and "<!date>" in WorkText; with `escape` the host
// name is HTML-escaped like the form's values.
void FillPageStandardTags(bool escape);

}  // namespace mivot
