// Ordered list of text lines, as the mail code keeps its body, recipients,
// attachments, encoded lines and session log.
#pragma once
#include <string>
#include <vector>

namespace mivot {

// Add with push_back, insert with insert, clear with clear, copy by assignment.
using TStringList = std::vector<std::string>;

// The lines joined with CR LF after each one (also after the last).
std::string LinesText(const TStringList& lines);

// Writes LinesText(lines) to `path` atomically; returns 0 or an errno value.
int SaveLinesToFile(const TStringList& lines, const std::string& path);

}  // namespace mivot
