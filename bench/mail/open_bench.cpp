// Opening a stored mail with a 2 MB body and a 200 KB picture: the packed
// mail unpacked and its body filled into a recording rich-text service (and
// the picture into a recording display service), beside its anchor, the
// organizer reading the same item's data. Each round times a batch of opens
// and a batch of reads, the two sides taking turns at going first; the row
// prints the medians per operation with their range and ours/anchor
// (lower is better; target: at most 3).
//
// usage: mail_open_bench [rounds [batch]]   (31 rounds of 50 by default)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_rounds.h"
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

// Ms per operation of a batch.
template <typename F>
double PerOp(int batch, F f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < batch; ++i) f();
  return benchrounds::MsSince(start) / batch;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  const int batch = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  const std::string dir = headless::StartMail("qel-mail-open-bench", false);
  ToolRegister(TOOL_CLASS_MSG, SVC_RICHTEXT, RichText, "bench", 1);
  ToolRegister(TOOL_CLASS_MSG, SVC_DISPLAY, Display, "bench", 1);

  // A mail of 2 MB of text in lines, with a picture of 200 KB: the same
  // bytes every run.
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

  auto open = [&] {
    mail::MailRecord* m = mail::UnpackItem(item);
    if (m == nullptr) std::abort();
    mail::BodyFill(1, m);
    mail::MailFree(m);
  };
  auto read = [&] {
    uint32_t length = 0, code = 0;
    void* data = reinterpret_cast<void*>(
        ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, MSG_ORG_READ_DATA, &code, 3, item, QelWord{0}, &length));
    if (data == nullptr) std::abort();
    Mem_Free2(data);
  };
  // One of each to warm the caches, and what one open fills.
  g_bytes = 0;
  open();
  const uint64_t filled = g_bytes;
  read();

  benchrounds::Row row{"open a stored 2 MB mail"};
  for (int round = 0; round < rounds; ++round) {
    double ours = 0, anchor = 0;
    if (round % 2 == 0) {
      ours = PerOp(batch, open);
      anchor = PerOp(batch, read);
    } else {
      anchor = PerOp(batch, read);
      ours = PerOp(batch, open);
    }
    row.Add(ours, anchor);
  }
  std::printf("mail open: %d rounds of %d operations per side, sides taking turns; %llu bytes filled per open\n",
              rounds, batch, static_cast<unsigned long long>(filled));
  std::printf("ours: unpack and body fill; anchor: the organizer reading the item's data\n");
  row.Print("ms", 3);
  headless::StopMail(dir);
  return 0;
}
