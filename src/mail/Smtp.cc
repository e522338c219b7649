/*
 * Drives one SMTP delivery over TMailBase's socket. SendMail calls PrepareBody,
 * PrepareAttachments, SendEnvelope, SendHeaders and SendMessageText in that order, between Connect
 * and Quit. Every command goes out through SendLine, which uses non-blocking sends and waits for
 * Writable; ReadReply collects bytes until a final reply line arrives, and CheckReply fails on any
 * code other than 2xx or 354. Attachments are encoded before the envelope into
 * encoded_attachments_, and the active encoder is published through Base64Encoder, QPEncoder or
 * UUEncoder so that Abort can cancel it. status_, progress_ and session_log_ feed the events and
 * the error report.
 */
#include "mail/Smtp.h"

#include <cerrno>
#include <cstring>

#include "gateway/text.h"

namespace mivot {
namespace {

// This leaves room for 1023 reply bytes, with the last byte kept zero.
constexpr size_t kReplyBuffer = 1024;  // one reply, with room for a zero end mark

// The lines of a reply text; a line ends at CR, at LF or at CR LF.
TStringList ReplyLines(std::string_view text) {
  TStringList lines;
  size_t begin = 0;
  // For example, "250-a\r\n250 b\r\n" gives "250-a" and "250 b". A break at the very end adds no
  // empty line, because the loop stops when `begin` reaches the size.
  while (begin < text.size()) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(begin));
      break;
    }
    lines.emplace_back(text.substr(begin, end - begin));
    begin = end + 1;
    // CR LF counts as one break, while LF CR counts as two, giving an empty line between them.
    if (text[end] == '\r' && begin < text.size() && text[begin] == '\n') ++begin;
  }
  return lines;
}

// The file name of a path: after its last "\", ":" or "/", at most 255 characters.
std::string FileNameOf(const std::string& path) {
  size_t cut = path.find_last_of("\\:/");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  // Names longer than 255 characters are cut to 255.
  if (name.size() > 255) name.resize(255);
  return name;
}

// Clears an encoder field however the encoding is left.
template <typename T>
class Using {
 public:
  // The field points at the encoder only while this object lives, so Abort never reaches an
  // encoder that has gone, even when Encode throws.
  Using(T*& field, T& encoder) : field_(field) { field_ = &encoder; }
  ~Using() { field_ = nullptr; }
  Using(const Using&) = delete;
  Using& operator=(const Using&) = delete;

 private:
  T*& field_;
};

}  // namespace

// Spreads the indexes 0 to count-1 over 0..100, rounding halves to even. For index 3 of count 9:
// 300/8 = 37 rest 4, and twice 4 equals 8 with 37 odd, so the result is 38. The last index always
// gives 100; a count of 0 or 1 gives 0.
int ProgressPercent(size_t index, size_t count) {
  if (count <= 1) return 0;
  size_t denominator = count - 1;
  size_t numerator = 100 * index;
  size_t quotient = numerator / denominator;
  size_t twice_rest = 2 * (numerator % denominator);
  if (twice_rest > denominator || (twice_rest == denominator && quotient % 2 == 1)) ++quotient;
  return static_cast<int>(quotient);
}

std::string Mailbox(std::string_view value) {
  auto [address, name] = SplitAddress(value);
  // The name comes directly before the address in angle brackets, with nothing added between them.
  return name + "<" + address + ">";
}

TSMTP::TSMTP() {
  // The boundary is fixed when the object is built, so every message it sends uses the same
  // boundary.
  boundary_ = MakeBoundary();
  ServiceName = "smtp";
  DefaultPort = 25;
}

TSMTP::~TSMTP() = default;

void TSMTP::SetEncoding(TEncoding value) {
  if (value == encoding_) return;
  encoding_ = value;
  // Switching to etUU resets the charset to US-ASCII. SetCharSet changes nothing unless the
  // encoding is etMIME.
  if (value == etUU) charset_ = csUSASCII;
}

void TSMTP::SetCharSet(TCharSet value) {
  if (value != charset_ && encoding_ == etMIME) charset_ = value;
}

void TSMTP::SetStatus(TSMTPStatus status) {
  status_ = status;
  StatusChanged();
}

void TSMTP::StatusChanged() {
  // Without a handler, pending events are still processed on each status change.
  if (OnStatusChange) OnStatusChange(*this);
  else ProcessPendingEvents();
}

void TSMTP::ProgressChanged() {
  if (OnProgress) OnProgress(*this);
}

void TSMTP::Open() {
  SetStatus(ssConnecting);
  ClearState();
  TMailBase::Open();
}

void TSMTP::ClearState() {
  TMailBase::ClearState();
  encoded_attachments_.clear();
}

void TSMTP::Abort() {
  // The flag is set only while encoding, and only on the first non-null encoder of the three;
  // Using keeps that pointer valid.
  if (status_ == ssEncoding) {
    if (Base64Encoder) Base64Encoder->Cancel = true;
    else if (QPEncoder) QPEncoder->Cancel = true;
    else if (UUEncoder) UUEncoder->Cancel = true;
  }
  TMailBase::Abort();
  progress_ = 0;
  ProgressChanged();
  SetStatus(ssAborted);
}

std::string TSMTP::HeloDomain() const {
  // The HELO domain is the text after the address's first '@'. An address without '@' gives "",
  // and the command is then "HELO " with a trailing space.
  std::string address = SplitAddress(From).first;
  size_t at = address.find('@');
  return at == std::string::npos ? "" : address.substr(at + 1);
}

void TSMTP::Connect() {
  ConnectSocket();
  SetStatus(ssConnected);
  ReadReply();
  SendLine(UseDomainAddress ? "HELO " + HeloDomain() : "HELO");
  ReadReply();
}

void TSMTP::SendLine(std::string_view text) {
  // Body and attachment lines stay out of session_log_, which CheckReply copies into failure
  // reports.
  if (status_ != ssSendingBody && status_ != ssSendingAttachments)
    session_log_.emplace_back(text);
  std::string line;
  line.reserve(text.size() + 2);
  // CR and LF are removed, so the text always goes out as one line ending in exactly one CR LF.
  for (char c : text)
    if (c != '\r' && c != '\n') line += c;
  line += "\r\n";

  StartTimer();
  size_t position = 0;
  for (;;) {
    ProcessPendingEvents();
    int error = 0;
    // A send may take only part of the line, so `position` advances by the count that was actually
    // sent.
    long sent = SendNow(line.data() + position, line.size() - position, error);
    // EAGAIN means the send buffer is full, and control goes to the wait below instead of failing.
    if (sent < 0 && error != EAGAIN) {
      StopTimer();
      throw ESocketError(SocketErrorText(static_cast<uint16_t>(error)));
    }
    if (sent > 0) position += static_cast<size_t>(sent);
    // On a timeout or cancel the rest of the line is dropped, and the reports follow after the
    // timer stops.
    if (position == line.size() || TimedOut || Canceled) break;
    // The send buffer is full: sleep until the socket takes more.
    Writable = false;
    WatchWritable(true);
    while (!Writable && !TimedOut && !Canceled && !HasError) WaitPass();
    WatchWritable(false);
    if (HasError) {
      StopTimer();
      throw ESocketError(SocketErrorText(ErrorCode));
    }
  }
  StopTimer();
  if (TimedOut) TimedOutReport();
  if (Canceled) CanceledReport();
}

void TSMTP::ReadReply() {
  StartTimer();
  while (!Readable && !Canceled && !TimedOut && !HasError) WaitPass();
  StopTimer();
  if (Canceled) CanceledReport();
  if (TimedOut) TimedOutReport();
  if (HasError) throw ESocketError(SocketErrorText(ErrorCode));

  StartTimer();
  Readable = false;
  char buffer[kReplyBuffer] = {};
  size_t received = 0;
  TStringList lines;
  bool complete = false;
  for (;;) {
    ProcessPendingEvents();
    int error = 0;
    // The read never fills the last byte, so the buffer keeps a zero at its end and strnlen stays
    // within it.
    long got = ReceiveNow(buffer + received, kReplyBuffer - 1 - received, error);
    if (got < 0 && error != EAGAIN) {
      StopTimer();
      throw ESocketError(SocketErrorText(static_cast<uint16_t>(error)));
    }
    // A zero-byte receive means the peer closed the connection, and it is reported as a connection
    // reset.
    if (got == 0) {
      // The server closed the connection: no reply can complete any more.
      StopTimer();
      Fail(SocketErrorText(ECONNRESET));
    }
    if (got > 0) received += static_cast<size_t>(got);
    // Taken: the next wait sleeps until more arrives.
    Readable = false;
    // strnlen stops at any zero byte, so the text taken is everything before the first zero
    // received.
    std::string_view text(buffer, strnlen(buffer, received));
    // Data is parsed only when it ends in LF. A partial line waits for more bytes.
    if (!text.empty() && text.back() == '\n') {
      lines = ReplyLines(text);
      const std::string& last = lines.back();
      // A line of the code alone ("250") is a complete last line too.
      if (last.size() >= 3) {
        // "250-" marks a continuation and "250 " or a bare "250" marks the final line. CheckReply
        // also sees the last line of an unfinished reply, so a failing code ends the read without
        // waiting for the rest.
        complete = last.size() == 3 || last[3] != '-';
        CheckReply(last);
      }
    }
    if (complete || Canceled || TimedOut) break;
    // A buffer that fills without a final line is a failure; the reply is not read in pieces.
    if (received == kReplyBuffer - 1) {
      StopTimer();
      Fail("Server reply longer than " + std::to_string(kReplyBuffer - 1) + " bytes");
    }
    while (!Readable && !Canceled && !TimedOut && !HasError) WaitPass();
    if (HasError) {
      StopTimer();
      throw ESocketError(SocketErrorText(ErrorCode));
    }
  }
  // The reply is logged only once the loop has ended without a failure.
  for (const std::string& line : lines) session_log_.push_back(line);
  ProcessPendingEvents();
  if (TimedOut) TimedOutReport();
  if (Canceled) CanceledReport();
  StopTimer();
}

void TSMTP::CheckReply(std::string_view line) {
  // Any reply starting with 2 is accepted, and so is 354, the go-ahead after DATA.
  if (line.substr(0, 3) == "354" || (!line.empty() && line[0] == '2')) return;
  // The report drops the 3-digit code. "550 no user" becomes " no user", followed by each escaped
  // log entry after a "<br>".
  std::string html = HtmlEscape(line.size() > 3 ? line.substr(3) : std::string_view());
  for (const std::string& entry : session_log_) html += "<br>" + HtmlEscape(entry);
  FailHtml(html);
}

void TSMTP::SendEnvelope() {
  SetStatus(ssSendingEnvelope);
  std::string sender = SplitAddress(From).first;
  // MAIL FROM is skipped when From yields an empty address.
  if (!sender.empty()) {
    SendLine("MAIL FROM:<" + sender + ">");
    ReadReply();
  }
  SendLine("RCPT TO:<" + SplitAddress(Recipient).first + ">");
  ReadReply();
  // Each CC entry and then each BCC entry gets its own RCPT TO and reply.
  for (const TStringList* list : {&CC, &BCC}) {
    for (const std::string& entry : *list) {
      SendLine("RCPT TO:<" + SplitAddress(entry).first + ">");
      ReadReply();
    }
  }
  SendLine("DATA");
  ReadReply();
}

void TSMTP::SendTextEntry(std::string_view entry) {
  size_t begin = 0;
  for (;;) {
    size_t end = entry.find_first_of("\r\n", begin);
    std::string_view line =
        entry.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    // A line starting with '.' gets one more dot. ".x" is sent as "..x", so the server cannot
    // mistake it for the lone "." that ends DATA.
    if (!line.empty() && line.front() == '.') SendLine("." + std::string(line));
    else SendLine(line);
    if (end == std::string_view::npos) return;
    begin = end + 1;
    // "a\r\nb" sends "a" and "b". An empty entry sends one empty line.
    if (entry[end] == '\r' && begin < entry.size() && entry[begin] == '\n') ++begin;
    // "a\n" sends only "a", while "a\n\n" sends "a" and "".
    if (begin == entry.size()) return;  // a line end at the very end starts no new line
  }
}

void TSMTP::SendMessageText() {
  SetStatus(ssSendingBody);
  // An empty line separates the headers from the body.
  SendLine("");
  for (size_t i = 0; i < Body.size(); ++i) {
    SendTextEntry(Body[i]);
    // Progress comes from the line index and is reported only on multiples of 10.
    progress_ = ProgressPercent(i, Body.size());
    if (progress_ % 10 == 0) ProgressChanged();
  }
  if (!Attachments.empty()) {
    SetStatus(ssSendingAttachments);
    ProcessPendingEvents();
    for (size_t k = 0; k < Attachments.size(); ++k) {
      // Each attachment starts with an empty line. An index with no encoded part sends only that
      // line.
      SendLine("");
      if (k >= encoded_attachments_.size()) continue;
      const TStringList& lines = encoded_attachments_[k];
      for (size_t j = 0; j < lines.size(); ++j) {
        SendTextEntry(lines[j]);
        progress_ = ProgressPercent(j, lines.size());
        if (progress_ % 10 == 0) ProgressChanged();
      }
    }
  }
  // The lone "." ends DATA, and the server's answer to it is checked.
  SendLine(".");
  ReadReply();
  progress_ = 0;
  ProgressChanged();
}

void TSMTP::Quit() {
  ProcessPendingEvents();
  SetStatus(ssQuitting);
  SendLine("QUIT");
  ReadReply();
  SetStatus(ssIdle);
  progress_ = 0;
  ProgressChanged();
}

void TSMTP::SendMail() {
  // Encoding runs before the envelope, so an encoding failure stops the mail before MAIL FROM is
  // sent.
  PrepareBody();
  PrepareAttachments();
  SendEnvelope();
  SendHeaders();
  SendMessageText();
}

void TSMTP::PrepareBody() {
  // Only an ISO-8859 body is encoded. Each Body line ends in CR LF, so the encoder splits the text
  // back into one paragraph per line, and "a", "b" stays "a", "b" once escaped.
  if (charset_ != csISO8859) return;
  std::string text;
  for (const std::string& line : Body) text += line + "\r\n";
  TMemoryStream stream(std::move(text));
  TStringList lines;
  TQuotedPrintable encoder(stream, lines);
  {
    Using<TQuotedPrintable> at_work(QPEncoder, encoder);
    encoder.Encode();
  }
  Body = std::move(lines);
}

void TSMTP::PrepareAttachments() {
  if (Attachments.empty()) return;
  encoded_attachments_.clear();
  // A failed open, a read error or a paragraph that is too large all end as this one failure, with
  // the encoded parts cleared.
  try {
    if (encoding_ == etUU) EncodeUUAttachments();
    else EncodeMimeAttachments();
  } catch (const std::exception&) {
    // A cancel ends the request with its own report and does not pass here.
    encoded_attachments_.clear();
    Fail("Error preparing attachment. Process Stopped");
  }
}

void TSMTP::RelayProgress(TBlockEncoder& encoder) {
  // Copies the encoder's percent so the progress handler sees it.
  progress_ = encoder.Progress();
  ProgressChanged();
}

void TSMTP::EncodeMimeAttachments() {
  SetStatus(ssEncoding);
  for (size_t k = 0; k < Attachments.size(); ++k) {
    const std::string& path = Attachments[k];
    std::string name = FileNameOf(path);
    // The type comes from the whole path and the name from its last part.
    std::string type = ContentTypeOf(path);
    TStringList lines;
    TFileStream file(path);
    // Types starting with "text/" in any case get quoted-printable. All others get base64 together
    // with a Content-Disposition line.
    bool text = ToUpperAscii(type.substr(0, 5)) == "TEXT/";
    bool canceled = false;
    if (text) {
      TQuotedPrintable encoder(file, lines);
      Using<TQuotedPrintable> at_work(QPEncoder, encoder);
      encoder.Encode();
      // The quoted-printable encoder reports no progress, so only its Cancel flag is read.
      canceled = encoder.Cancel;
    } else {
      TBase64 encoder(file, lines);
      Using<TBase64> at_work(Base64Encoder, encoder);
      encoder.OnEncodeProgress = [this](TBlockEncoder& sender) { RelayProgress(sender); };
      encoder.Encode();
      canceled = encoder.Cancel;
    }
    if (canceled) {
      encoded_attachments_.clear();
      CanceledReport();
    }
    TStringList part = {"--" + boundary_, "Content-Type: " + type + "; name=\"" + name + "\""};
    if (text) {
      part.push_back("Content-Transfer-Encoding: quoted-printable");
    } else {
      part.push_back("Content-Transfer-Encoding: base64");
      part.push_back("Content-Disposition: attachment; filename=\"" + name + "\"");
    }
    part.push_back("");
    part.insert(part.end(), lines.begin(), lines.end());
    part.push_back("");
    // Only the last part carries the closing boundary ending in "--".
    if (k + 1 == Attachments.size()) part.push_back("--" + boundary_ + "--");
    encoded_attachments_.push_back(std::move(part));
  }
}

void TSMTP::EncodeUUAttachments() {
  SetStatus(ssEncoding);
  for (size_t k = 0; k < Attachments.size(); ++k) {
    const std::string& path = Attachments[k];
    TStringList lines;
    TFileStream file(path);
    TUUCode encoder(file, lines);
    {
      Using<TUUCode> at_work(UUEncoder, encoder);
      encoder.OnEncodeProgress = [this](TBlockEncoder& sender) { RelayProgress(sender); };
      encoder.Encode();
    }
    if (encoder.Cancel) {
      encoded_attachments_.clear();
      CanceledReport();
    }
    // The part starts with "begin 600 " and the file name in lowercase, and ends with the "`" and
    // "end" lines.
    TStringList part = {"begin 600 " + ToLowerAscii(FileNameOf(path))};
    part.insert(part.end(), lines.begin(), lines.end());
    part.push_back("`");
    part.push_back("end");
    // An empty line separates parts, with none after the last.
    if (k + 1 != Attachments.size()) part.push_back("");
    encoded_attachments_.push_back(std::move(part));
  }
}

void TSMTP::SendHeaders() {
  SetStatus(ssSendingHeaders);
  SendLine("From:     " + Mailbox(From));
  SendLine("To:       " + Mailbox(Recipient));
  for (size_t i = 0; i < CC.size(); ++i) {
    // The first CC line carries the field name, later ones are indented to the same column, and
    // every line but the last ends in a comma.
    std::string line = (i == 0 ? "CC:       " : "          ") + Mailbox(CC[i]);
    if (i + 1 < CC.size()) line += ",";
    SendLine(line);
  }
  if (!Subject.empty()) SendLine("Subject:  " + Subject);
  bool attachments = !Attachments.empty();
  // UU mode sends no MIME headers, only X-Encoding, and that only when there are attachments.
  if (encoding_ == etUU) {
    if (attachments) SendLine("X-Encoding:      UUENCODE");
    return;
  }
  SendLine("Mime-Version: 1.0");
  if (attachments) {
    // The multipart preamble ends with the first boundary, so the text part's own headers below
    // open the first part.
    SendLine("Content-Type: multipart/mixed; boundary=\"" + boundary_ + "\"");
    SendLine("X-Encoding: MIME");
    SendLine("");
    SendLine("This is a multi-part message in MIME format.");
    SendLine("");
    SendLine("--" + boundary_);
  }
  // The charset chooses the transfer encoding, matching PrepareBody, which encodes only an
  // ISO-8859 body.
  if (charset_ == csUSASCII) {
    SendLine("Content-Type: text/plain; charset=\"us-ascii\"");
    SendLine("Content-Transfer-Encoding: 7bit");
  } else {
    SendLine("Content-Type: text/plain; charset=\"iso-8859-1\"");
    SendLine("Content-Transfer-Encoding: quoted-printable");
  }
}

}  // namespace mivot
