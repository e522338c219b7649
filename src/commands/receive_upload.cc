// The file upload: a multipart request is streamed into a new directory named
// by the time of day, the form is recorded beside the files in "UpLoad.inf",
// and the answer is a page filled from that record, a redirect, or the
// success page of the directory the gateway started in.
#include <cerrno>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "commands/upload_record.h"
#include "commands/upload_scanner.h"
#include "gateway/config.h"
#include "gateway/confine.h"
#include "gateway/errors.h"
#include "gateway/io.h"
#include "gateway/pages.h"
#include "gateway/request_state.h"
#include "gateway/text.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/files.h"

namespace mivot {
namespace {

constexpr const char* kIncomplete = "Upload Incomplete!";
constexpr const char* kMalformed = "Upload Malformed!";

// The boundary parameter of the content type, unquoted; "" when there is none.
// For the usual "multipart/form-data; boundary=X" this is the text after the
// first 30 characters.
std::string UploadBoundary(const std::string& content_type) {
  constexpr std::string_view kKey = "boundary=";
  size_t at = 0;
  for (;;) {
    at = FindIgnoreCase(content_type, kKey, at);
    if (at == std::string::npos) return "";
    if (at > 0 && (content_type[at - 1] == ';' || content_type[at - 1] == ' ' ||
                   content_type[at - 1] == '\t'))
      break;
    at += kKey.size();
  }
  std::string_view rest = std::string_view(content_type).substr(at + kKey.size());
  if (!rest.empty() && rest.front() == '"') {
    size_t quote = rest.find('"', 1);
    return quote == std::string_view::npos ? "" : std::string(rest.substr(1, quote - 1));
  }
  return std::string(rest.substr(0, rest.find_first_of("; \t,")));
}

// Makes the upload directory in the working directory and returns its stamp.
// Another upload in the same second owns the name: wait for the next one.
std::string MakeUploadDirectory() {
  constexpr int kPauseMs = 50;
  constexpr int kMaxTakenTries = 1200;  // a minute of seconds that are all taken
  constexpr int kMaxFailedTries = 3;
  int taken = 0, failed = 0;
  for (;;) {
    std::string stamp = platform::LocalTimeText("%m%d%y%H%M%S");
    int error = platform::MakeDirectory(stamp);
    if (error == 0) return stamp;
    bool retry = error == EEXIST ? ++taken < kMaxTakenTries : ++failed < kMaxFailedTries;
    if (!retry) FileErrorPage(stamp + " " + FailureMessage(error));
    platform::Pause(kPauseMs);
  }
}

// Stores each file part in the working directory as it streams past.
class StoreFiles : public UploadSink {
 public:
  void BeginFile(std::string_view sent_name) override {
    name_ = StoredFileName(sent_name);
    if (name_.empty()) return;  // no file chosen: the data is read and dropped
    int error = 0;
    file_ = platform::OutputFile::Create(name_, &error);
    if (!file_) FileErrorPage(" " + FailureMessage(error));
  }

  void FileData(std::string_view bytes) override {
    if (!file_) return;
    if (int error = file_->Write(bytes)) Fail(error);
  }

  void EndFile(bool complete) override {
    if (!file_) return;
    int error = file_->Close();
    file_.reset();
    // A file whose delimiter never came is not kept.
    if (!complete) platform::RemoveFile(name_);
    else if (error) Fail(error);
  }

 private:
  [[noreturn]] void Fail(int error) {
    file_.reset();
    platform::RemoveFile(name_);
    FileErrorPage(" " + FailureMessage(error));
  }

  std::string name_;
  std::unique_ptr<platform::OutputFile> file_;
};

// Ends an upload that did not arrive whole: the complete files stay, no record
// is written, a directory left empty goes, and the general page says why.
[[noreturn]] void FailUpload(const std::string& start_dir, const std::string& stamp,
                             const char* message) {
  if (!start_dir.empty() && platform::ChangeDirectory(start_dir) == 0) {
    platform::RemoveEmptyDirectory(stamp);
    MessagePage("generale.htm", message);
  }
  MessagePage("../generale.htm", message);
}

}  // namespace

void ReceiveUpload() {
  const TRequestVars& vars = State.RequestVars;
  long long limit = StrToInt(ReadConfig("Config", "HTTPUpload"));
  long long length = StrToInt(vars.ContentLength);
  if (limit < length) MessagePage("generale.htm", "HTTP Upload Bytes Exceeded!");
  std::string boundary = UploadBoundary(vars.ContentType);
  if (boundary.empty()) MessagePage("generale.htm", kMalformed);
  const std::string delimiter = "--" + boundary;
  // mivot.ini stays behind when the working directory changes.
  const bool escape_values = EscapePageValues();

  const std::string start_dir = platform::CurrentDirectory();
  const std::string stamp = MakeUploadDirectory();
  if (int error = platform::ChangeDirectory(stamp)) ThrowInOutError(error);

  StoreFiles files;
  ScanResult scan = ScanMultipartBody(platform::CurrentConsole().Read, length, delimiter, files);
  if (scan.end != ScanEnd::kComplete) FailUpload(start_dir, stamp, kIncomplete);
  ParsedUpload parsed = ParseUploadFields(scan.header_text, delimiter);
  if (parsed.malformed) FailUpload(start_dir, stamp, kMalformed);

  TUploadRecord record;
  for (const UploadField& field : parsed.fields) record.Set(field.name, field.value);
  record.Set("DirID", stamp);
  record.Set("URL_Referer", vars.Referer);
  record.Set("Remote_Host", vars.RemoteHost);
  if (int error = platform::WriteFileAtomic(std::string(kRecordFileName), record.FileText()))
    ThrowInOutError(error);

  UploadAnswer answer;
  ApplyAnswerSettings(record, answer);
  State.IOPath = answer.io_path;
  State.InFile = answer.in_file;
  State.URLReferal = answer.url_referal;

  if (!State.InFile.empty()) {
    State.PageText.clear();
    std::string page = State.WWWRoot + State.IOPath + State.InFile;
    ConfinePath(page);
    LoadPage(page, "");
    State.WorkText = FillRecordMarkers(State.PageText, record, escape_values);
    WriteOut(HtmlHeader);
    WriteOut(State.WorkText);
    return;
  }
  FinishCommand("../success.htm", "Upload Completed!");
}

}  // namespace mivot
