#include "commands/execute_program.h"

#include "commands/commands.h"
#include "commands/execute_command_line.h"
#include "gateway/config.h"
#include "gateway/confine.h"
#include "gateway/errors.h"
#include "gateway/form_decoding.h"
#include "gateway/io.h"
#include "gateway/pages.h"
#include "gateway/request_state.h"
#include "gateway/text.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/process.h"

namespace mivot {
namespace {

constexpr std::string_view kOutputMarker = "!file";
constexpr std::string_view kInsertMarker = "<!insert>";
constexpr int kHighestOutputNumber = 9998;

// The temporary output file this request reserved and still owns. Once the
// file is deleted, or found gone, the name may belong to another request, so
// it is forgotten before anything else can happen.
std::string owned_output;

void ReleaseOutput(bool remove) {
  if (remove && !owned_output.empty()) platform::RemoveFile(owned_output);
  owned_output.clear();
}

// Deletes the reserved file when the request ends before it was read (a
// required field left blank, a missing template, ...).
struct OutputGuard {
  ~OutputGuard() { ReleaseOutput(true); }
};

void ReserveOutputFile() {
  std::string name;
  if (int error = platform::CreateUniqueFile("mivt", ".txt", kHighestOutputNumber, name))
    FileErrorPage(name + " " + FailureMessage(error));
  owned_output = name;
  State.InFile = name;
}

// Fills the form's fields into every argument after the program, with the
// rules of FillFields: a value stays inside the argument its marker stands
// in, and a blank required field ends the request before anything runs.
// The program itself is never filled, so the form cannot choose what runs.
void FillProgramArguments(std::vector<std::string>& arguments) {
  const std::string form = std::move(State.FormData);
  std::vector<FormPair> fields = SplitFormPairs(form);
  if (std::optional<std::string> name = FirstBlankRequired(fields)) {
    // FillFields answers with the required-field page for this one field.
    State.FormData = *name + "=";
    FillFields("!", "");
  }
  FillArguments(arguments, 1, fields);
  State.FormData.clear();
}

}  // namespace

bool RunProgram(const std::vector<std::string>& arguments) {
  return platform::RunAndWait(arguments, platform::CurrentConsole().Environment) == 0;
}

void CollectOutput(const std::vector<std::string>& arguments) {
  if (!RunProgram(arguments)) ReleaseOutput(true);
  if (!platform::IsRegularFile(State.InFile)) {
    ReleaseOutput(false);
    MessagePage("Generale.htm", "Output file not found " + HtmlEscape(State.InFile) + " " +
                                    HtmlEscape(State.CommandLine));
  }
  std::string contents;
  int error = platform::ReadWholeFile(State.InFile, contents);
  ReleaseOutput(true);
  if (error != 0) FileErrorPage(State.InFile + FailureMessage(error));
  State.PageText.clear();
  AppendLines(contents, "<br>", State.PageText);
  State.ProgramOutput = State.PageText;
}

void ExecuteProgram() {
  OutputGuard guard;
  std::string key = GetField("E-Command");
  std::string value = ReadConfig("Execute", key);
  std::string template_path = State.InPath;
  // An empty entry would let the "commandline" field name the program.
  if (value == kNotFound || TrimBlanks(value).empty())
    MessagePage("GeneralE.htm", "Program Does not exsist  " + HtmlEscape(key));

  State.CommandLine =
      std::string(TrimBlanks(value)) + " " + std::string(TrimBlanks(GetField("commandline")));
  const std::string page_dir = State.WWWRoot + State.IOPath;
  if (State.OutPath == page_dir) State.OutPath.clear();
  if (template_path == page_dir) template_path.clear();

  bool output_marker = State.CommandLine.find(kOutputMarker) != std::string::npos;
  if (output_marker) {
    ReserveOutputFile();
    State.CommandLine = ReplaceAllIn(State.CommandLine, kOutputMarker, State.InFile);
  }
  if (State.CommandLine.find("&gt;") != std::string::npos)
    State.CommandLine = ReplaceAllIn(State.CommandLine, "&gt;", ">");

  std::vector<std::string> arguments = SplitCommandLine(State.CommandLine);
  FillProgramArguments(arguments);
  State.CommandLine = JoinCommandLine(arguments);

  if (!output_marker) {
    RunProgram(arguments);
    if (TrimBlanks(State.URLReferal).empty()) {
      WriteOut(HtmlHeader);
      Stop();
    }
    Redirect(State.URLReferal);
    return;
  }

  bool with_template = !TrimBlanks(template_path).empty();
  bool with_page = !TrimBlanks(State.OutPath).empty();
  if (with_template) ConfinePath(template_path);
  if (with_template && with_page) ConfinePath(State.OutPath);

  if (with_template && with_page) {
    CollectOutput(arguments);
    State.PageText.clear();
    LoadPage(template_path, "");
    State.PageText = ReplaceAllIn(State.PageText, kInsertMarker, State.ProgramOutput);
    SavePage(State.OutPath);
    FinishCommand("Success.htm", "Program executed without problem!");
    return;
  }
  if (with_template) {
    State.PageText.clear();
    LoadPage(template_path, "");
    // Kept aside: collecting the output reuses PageText.
    const std::string page = State.PageText;
    size_t at = page.find(kInsertMarker);
    WriteOut(HtmlHeader);
    if (at == std::string::npos) {
      // No place for the output: the whole template, then the output.
      WriteOut(page);
      CollectOutput(arguments);
      WriteOut(State.ProgramOutput);
      Stop();
    }
    WriteOut(std::string_view(page).substr(0, at));
    CollectOutput(arguments);
    WriteOut(State.ProgramOutput);
    WriteOut(std::string_view(page).substr(at + kInsertMarker.size()));
    Stop();
  }
  CollectOutput(arguments);
  WriteOut(HtmlHeader);
  WriteOut(State.ProgramOutput);
  Stop();
}

}  // namespace mivot
