// The SMTP client on an arbitrary server: the input is everything the server
// says (the greeting, the EHLO or HELO reply with its extensions, the
// answers to RSET, MAIL FROM, RCPT TO, DATA and the end of the message, and
// to QUIT), whatever the client sent. Multi-line replies, codes, extension
// keywords and refusals must be read within the reply buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_connection.h"
#include "net/smtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConnectionLoan loan(FuzzServer(data, size));
  SmtpSession session;
  if (session.Open("mail.example.org") == 1) {
    if (session.Hello() >= 0) {
      SmtpMessage message;
      message.to = "Bob <bob@example.com>, carol@example.net";
      message.cc = "dave@example.org";
      message.from = "Alice <alice@mail.example.org>";
      message.subject = "Fuzz";
      message.body = "Hello Bob,\r\n.\r\nA line with a dot.\r\n";
      session.SendMessage(message);
      // A second message on the same connection, as a queue sends them.
      session.SendMessage(message);
    }
  }
  session.Close();
  return 0;
}
