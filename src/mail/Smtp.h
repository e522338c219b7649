// The SMTP client: TSMTP drives one mail transaction over the socket session
// of TMailBase (greeting, HELO, MAIL FROM, RCPT TO, DATA, the message text,
// ".", QUIT) and composes the message text: header block, body in us-ascii or
// quoted-printable, MIME or uuencoded attachments. Every reply passes one
// acceptance rule; a refused reply ends the request with the mail error page.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/Mime.h"
#include "mail/UUCode.h"
#include "mail/mailbase.h"
#include "mail/string_list.h"

namespace mivot {

// Message style: uuencoded attachments after a plain body, or MIME parts.
enum TEncoding : uint8_t { etUU = 0, etMIME = 1 };
// Body character set: sent as is (us-ascii, 7bit) or quoted-printable (iso-8859-1).
enum TCharSet : uint8_t { csUSASCII = 0, csISO8859 = 1 };

// Stage of the transaction. A complete run passes ssConnecting, ssConnected,
// (ssEncoding), ssSendingEnvelope, ssSendingHeaders, ssSendingBody,
// (ssSendingAttachments), ssQuitting, ssIdle.
enum TSMTPStatus : uint8_t {
  ssIdle = 0,
  ssConnecting = 1,
  ssConnected = 2,
  ssQuitting = 3,
  ssSendingHeaders = 4,
  ssSendingEnvelope = 5,
  ssSendingBody = 6,
  ssSendingAttachments = 7,
  ssAborted = 8,
  ssEncoding = 9,
};

class TSMTP : public TMailBase {
 public:
  // Called with the component; an empty function is not called.
  using TNotifyEvent = std::function<void(TSMTP& sender)>;

  TSMTP();
  ~TSMTP() override;

  // Published properties (with Server, TimeOut and DefaultPort of TMailBase).
  // Addresses are "address" or "address|display name" (SplitAddress).
  TStringList Attachments;  // file paths, one attachment each
  std::string From;
  std::string Recipient;
  TStringList CC;
  TStringList BCC;  // envelope only, never in a header line
  std::string Subject;
  TStringList Body;
  bool UseDomainAddress = true;  // HELO names the domain of From
  TNotifyEvent OnStatusChange;   // after every change of Status
  TNotifyEvent OnProgress;       // at progress steps that are multiples of 10

  TEncoding Encoding() const { return encoding_; }
  // A change to etUU also sets CharSet to csUSASCII.
  void SetEncoding(TEncoding value);
  TCharSet CharSet() const { return charset_; }
  // Takes effect only while Encoding is etMIME.
  void SetCharSet(TCharSet value);

  TSMTPStatus Status() const { return status_; }
  int Progress() const { return progress_; }
  const std::string& Boundary() const { return boundary_; }
  const std::vector<TStringList>& EncodedAttachments() const { return encoded_attachments_; }

  // The transaction: Open, Connect, SendMail, Quit, then CloseSocket.
  void Open() override;
  // Connects, reads the greeting and says HELO.
  void Connect();
  // PrepareBody, PrepareAttachments, SendEnvelope, SendHeaders, SendMessageText:
  // all encoding is done before the first envelope command.
  void SendMail();
  void Quit();
  void Abort() override;
  void ClearState() override;

  // Sends one line: CR and LF left out, CR LF added. Commands and header lines
  // are logged; body and attachment lines are not. A socket error throws
  // ESocketError; time-out and cancel end the request with their report.
  void SendLine(std::string_view text);
  // Waits for one complete reply (a last line whose 4th character is not "-")
  // and checks every line that completes the buffer. The lines go to the log.
  void ReadReply();
  // Accepts "354..." and "2..."; anything else ends the request with the mail
  // error page: the line from its 4th character, then "<br>" and each log entry.
  void CheckReply(std::string_view line);
  // The domain of From's address (after its first "@"), or "".
  std::string HeloDomain() const;

  void SendEnvelope();
  void SendMessageText();

  // Composition.
  // With csISO8859, replaces Body by its quoted-printable lines.
  void PrepareBody();
  // With attachments, rebuilds EncodedAttachments; failures other than a
  // cancel end the request with "Error preparing attachment. Process Stopped".
  void PrepareAttachments();
  void EncodeMimeAttachments();
  void EncodeUUAttachments();
  // The header block, one SendLine per line.
  virtual void SendHeaders();

 protected:
  void SetStatus(TSMTPStatus status);
  void StatusChanged();
  void ProgressChanged();

 private:
  // Sends one body or attachment entry: CR, LF or CR LF inside it end lines,
  // and a line beginning with "." gets a second one in front.
  void SendTextEntry(std::string_view entry);
  void RelayProgress(TBlockEncoder& encoder);

  TSMTPStatus status_ = ssIdle;
  int progress_ = 0;
  TEncoding encoding_ = etMIME;
  TCharSet charset_ = csUSASCII;
  std::vector<TStringList> encoded_attachments_;
  std::string boundary_;
  // The encoder at work, so that Abort can set its Cancel; not owned.
  TBase64* Base64Encoder = nullptr;
  TQuotedPrintable* QPEncoder = nullptr;
  TUUCode* UUEncoder = nullptr;
};

// 100 * index / (count - 1) rounded to the nearest whole number, halves to
// the even one; 0 when count is 1 or less.
int ProgressPercent(size_t index, size_t count);

// "display name<address>" of an "address|display name" value.
std::string Mailbox(std::string_view value);

}  // namespace mivot
