#include "commands/add_entry.h"
#include "commands/commands.h"
#include "gateway/confine.h"
#include "gateway/pages.h"
#include "gateway/request_state.h"
#include "gateway/text.h"
#include "platform/clock.h"
#include "platform/lock.h"

namespace mivot {

// TEMPLATE fills a template into a page under the web root and stamps it;
// INSERT ("SO-Path" pages, which may also lie in an AllowedPaths directory)
// adds each value under its field's marker, newest first.
void UpdatePage() {
  bool inserting = State.FillMode == 'I';
  ConfinePath(State.InPath, inserting);
  ConfinePath(State.OutPath, inserting);
  bool escape = EscapePageValues();
  {
    // The output page is the one that is saved; when it is also the input,
    // the lock spans the whole update.
    platform::PageLock lock;
    LockPage(lock, State.OutPath);
    State.PageText.clear();
    LoadPage(State.InPath, "");
    FillFields("<!", ">", escape);
    if (!inserting) {
      const std::string& host = State.RequestVars.RemoteHost;
      State.PageText += "<!--Updated by " + (escape ? HtmlEscape(host) : host) + " on " +
                        platform::LocalDateTimeText() + " -->";
    }
    SavePage(State.OutPath);
  }
  FinishCommand("Success.htm", "File update completed");
}

}  // namespace mivot
