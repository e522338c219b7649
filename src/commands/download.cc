#include <vector>

#include "commands/add_entry.h"
#include "commands/commands.h"
#include "commands/content_type.h"
#include "gateway/confine.h"
#include "gateway/errors.h"
#include "gateway/form_decoding.h"
#include "gateway/io.h"
#include "gateway/pages.h"
#include "gateway/request_state.h"
#include "platform/file_reader.h"

namespace mivot {
namespace {

// Large enough for pipe throughput, small enough that memory does not grow
// with the file.
constexpr size_t kSendBlock = 64 * 1024;

// Writes `header`, then the file's bytes unchanged. A file that cannot be
// opened gets the File Error page instead of the header; a read error later
// appends that page to the bytes already sent.
void SendFile(const std::string& path, std::string_view header) {
  platform::FileReader file;
  if (int error = file.Open(path)) FileErrorPage(path + " " + FailureMessage(error));
  WriteOut(header);
  std::vector<char> buffer(kSendBlock);
  for (;;) {
    size_t got = 0;
    if (int error = file.Read(buffer.data(), buffer.size(), got))
      FileErrorPage(path + " " + FailureMessage(error));
    if (got == 0) return;
    WriteOut(std::string_view(buffer.data(), got));
  }
}

}  // namespace

void Download() {
  State.IOPath = GetField("SO-Path");
  State.InPath = State.IOPath + State.InFile;
  State.AddPath = State.IOPath + "b.add";
  std::string file_path = State.IOPath + State.OutFile;
  bool logging = State.InPath != State.IOPath;

  if (file_path == State.IOPath) {
    if (logging) AddEntry(true);
    FinishCommand("Success.htm", "Input recieved!");
    return;
  }
  ConfinePath(file_path, true);
  std::string header = ContentTypeHeader(file_path);
  if (logging) AddEntry(true);  // the log entry is saved before any byte is sent
  SendFile(file_path, header);
}

}  // namespace mivot
