#include "commands/add_entry.h"

#include <cerrno>

#include "gateway/confine.h"
#include "gateway/errors.h"
#include "gateway/form_decoding.h"
#include "gateway/pages.h"
#include "gateway/request_state.h"
#include "gateway/text.h"

namespace mivot {

namespace {
constexpr std::string_view kInsertMarker = "<!insert>";
}

std::optional<std::string> InsertEntryIn(std::string_view page, std::string_view entry) {
  size_t marker = FindIgnoreCase(page, kInsertMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  size_t at = marker + kInsertMarker.size();
  std::string result;
  result.reserve(page.size() + entry.size() + 1);
  result.append(page.substr(0, at));
  result += '\r';
  result.append(entry);
  result.append(page.substr(at));
  return result;
}

void LockPage(platform::PageLock& lock, const std::string& page_path) {
  int error = lock.Acquire(page_path);
  if (error != 0 && error != ENOENT && error != ENOTDIR)
    FileErrorPage(page_path + " " + FailureMessage(error));
}

void FillPageStandardTags(bool escape) {
  // The host name comes from the request's environment (a reverse look-up
  // the visitor may control), so it is escaped like any value.
  if (escape) ReplaceAll("<!Remote_Host>", HtmlEscape(State.RequestVars.RemoteHost));
  FillStandardTags();
}

void AddEntry(bool allow_listed_roots) {
  ConfinePath(State.AddPath, allow_listed_roots);
  ConfinePath(State.InPath, allow_listed_roots);
  bool escape = EscapePageValues();

  State.PageText.clear();
  LoadPage(State.AddPath, "");
  FillFields("<!", ">", escape);
  State.WorkText = State.PageText;
  FillPageStandardTags(escape);
  std::string entry = std::move(State.WorkText);

  // Held from the load of the page to its save, so concurrent entries queue
  // up instead of overwriting one another.
  platform::PageLock lock;
  LockPage(lock, State.InPath);
  State.PageText.clear();
  LoadPage(State.InPath, "");
  std::optional<std::string> page = InsertEntryIn(State.PageText, entry);
  if (!page) FileErrorPage(State.InPath + " No <!insert> marker in the page");
  State.PageText = std::move(*page);
  SavePage(State.InPath);
}

}  // namespace mivot
