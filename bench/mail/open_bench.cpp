// Opening a stored mail with a 2 MB body and a picture: the packed mail
// unpacked and its body filled into a recording rich-text service (and the
// picture into a recording display service), beside the organizer reading
// the same item's data in the same run. Prints both times and their ratio
// (target: at most 3).
//
// usage: mail_open_bench [opens]   (20 by default)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "headless_mail.h"
#include "mail_internal.h"
#include "organizer.h"
#include "qel/bus.h"
#include "qel/mem.h"

namespace {

uint64_t g_bytes = 0;  // what the recorders took

QelWord RichText(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = 1;
  if (msg == 8 && nargs >= 2) g_bytes += args[1];
  return 1;
}

QelWord Display(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = 1;
  if (msg == 287 && nargs >= 4) g_bytes += args[3];
  return 1;
}

template <typename F>
double Seconds(int runs, F f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int opens = argc > 1 ? std::atoi(argv[1]) : 20;
  const std::string dir = headless::StartMail("qel-mail-open-bench", false);
  ToolRegister(TOOL_CLASS_MSG, SVC_RICHTEXT, RichText, "bench", 1);
  ToolRegister(TOOL_CLASS_MSG, SVC_DISPLAY, Display, "bench", 1);

  // A mail of 2 MB of text in lines, with a picture of 200 KB.
  mail::MailRecord* r = mail::MailNew();
  r->mailId = 4242;
  r->from = mail::TextCopy("ann@example.com");
  r->subject = mail::TextCopy("Big");
  std::string body;
  while (body.size() < 2 * 1024 * 1024) body += "A line of the long body of the benchmark's mail, 64 bytes long.\r\n";
  mail::MailAddPiece(r, mail::PART_TEXT, body.c_str(), static_cast<uint32_t>(body.size() + 1));
  std::string picture(200 * 1024, '\x5A');
  mail::MailAddPiece(r, mail::PART_BINARY, picture.data(), static_cast<uint32_t>(picture.size()));
  const QelWord folder = mail::TemporaryFolder("newmail", true);
  const QelWord item = mail::NewMailItem(MAIL_KIND_LISTED, 40, "Big", r->mailId);
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, MSG_ORG_APPEND_CHILD, &rc, 2, folder, item);
  if (mail::PackAndWrite(item, r) == 0) {
    std::fprintf(stderr, "the mail could not be stored\n");
    return 1;
  }
  mail::MailFree(r);

  const double open = Seconds(opens, [&] {
    mail::MailRecord* m = mail::UnpackItem(item);
    if (m == nullptr) std::abort();
    mail::BodyFill(1, m);
    mail::MailFree(m);
  });
  const uint64_t filled = g_bytes / static_cast<uint64_t>(opens);
  const double read = Seconds(opens, [&] {
    uint32_t length = 0, code = 0;
    void* data = reinterpret_cast<void*>(
        ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, MSG_ORG_READ_DATA, &code, 3, item, QelWord{0}, &length));
    if (data == nullptr) std::abort();
    Mem_Free2(data);
  });
  std::printf("opens: %d, bytes filled per open: %llu\n", opens, static_cast<unsigned long long>(filled));
  std::printf("unpack and body fill: %.3f ms per open\n", open * 1000 / opens);
  std::printf("organizer reading the item's data: %.3f ms per read\n", read * 1000 / opens);
  std::printf("ratio: %.2f (target: at most 3)\n", read > 0 ? open / read : 0.0);
  headless::StopMail(dir);
  return 0;
}
