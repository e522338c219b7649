// The command handlers. Each reads the request state that the dispatch set up
// and writes one answer; it either ends the request itself or returns to the
// dispatch, which ends it.
#pragma once

namespace mivot {

void ShowEnvironment();  // CGITEST: echo of the form data and the CGI environment
void UpdatePage();       // TEMPLATE and INSERT: fill a page file
void Guestbook();        // GUESTBOOK: add an entry to a guestbook page
void ExecuteProgram();   // EXECUTE: run a listed program
void Download();         // DOWNLOAD: send a file, optionally logged
void MailForm();         // MAILTO: mail the form
void ReceiveUpload();    // multipart/form-data: store the sent files

}  // namespace mivot
