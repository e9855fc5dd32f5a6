// The embedded-data service (SVC_EMBEDDATA 0, 1, 3 and 4) and the spelling
// service (SVC_SPELL 0, 2, 12, 14, 16 to 18) as far as the mail and
// rich-text tools call them: recorded and answered 0 (see qelkeeper.h).
// Message 0 of the embedded data also sends a body holding binary data into
// the mail's request; the spelling check looks words up in a list of its
// own.
#include <cctype>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "keeper_internal.h"
#include "qel/bus.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelkeeper.h"

namespace qelkeeper {

namespace {

uint16_t g_msg;  // the message being recorded

std::vector<QelkeeperCall>& Calls() {
  static std::vector<QelkeeperCall> calls;
  return calls;
}

template <int16_t Service>
QelWord Record(const QelWord* args, uint32_t) {
  QelkeeperCall call = {};
  call.service = Service;
  call.msg = g_msg;
  for (int i = 0; i < 4; ++i) call.args[i] = args[i];
  Calls().push_back(call);
  return 0;
}

// The first case-blind occurrence of tag in text[0, length), or length.
uint32_t Find(const uint8_t* text, uint32_t length, const char* tag) {
  const size_t n = std::strlen(tag);
  for (uint32_t i = 0; i + n <= length; ++i) {
    size_t k = 0;
    while (k < n && (text[i + k] | 0x20) == (static_cast<uint8_t>(tag[k]) | 0x20)) ++k;
    if (k == n) return i;
  }
  return length;
}

// 0 (body, length, request, begin flag): the body's text from its first
// "<BINARY>" on goes into the request: the bytes up to "</BINARY>" (or the
// end) as a part of kind 271 (mark, atoms 7, 20, 12 ..., 8 of protocol 17)
// and the text after it as atom 11; then a mark. What precedes the tag the
// mail tool has sent itself.
QelWord SendEmbedded(const QelWord* args, uint32_t nargs) {
  Record<SVC_EMBEDDATA>(args, nargs);
  const auto* body = reinterpret_cast<const uint8_t*>(args[0]);
  const auto length = static_cast<uint32_t>(args[1]);
  const QelWord request = args[2];
  if (body == nullptr || request == 0) return 0;
  const uint32_t open = Find(body, length, "<BINARY>");
  if (open == length) return 0;
  const uint32_t from = open + 8;
  const uint32_t close = from + Find(body + from, length - from, "</BINARY>");
  auto send = [](uint16_t msg, auto... a) {
    uint32_t rc = 0;
    return ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, msg, &rc, sizeof...(a), QelWord(a)...);
  };
  constexpr QelWord kMip = 17, kPartRaw = 271;
  constexpr uint32_t kPiece = 32000;
  send(MSG_REQUEST_PART, request);
  send(MSG_REQUEST_ADD_NUMBER, request, 0, 0, 7, kMip);
  send(MSG_REQUEST_ADD_NUMBER, request, kPartRaw, 4, 20, kMip);
  for (uint32_t at = from; at < close; at += kPiece) {
    const uint32_t n = close - at < kPiece ? close - at : kPiece;
    send(MSG_REQUEST_ADD_DATA, request, reinterpret_cast<QelWord>(body + at), n, 12, kMip);
  }
  send(MSG_REQUEST_ADD_NUMBER, request, 0, 0, 8, kMip);
  const uint32_t rest = close < length ? close + 9 : length;
  if (rest < length) send(MSG_REQUEST_ADD_DATA, request, reinterpret_cast<QelWord>(body + rest), length - rest, 11, kMip);
  send(MSG_REQUEST_PART, request);
  return 0;
}

// ---- Spelling ----------------------------------------------------------------

struct Speller {
  std::set<std::string> words;  // lower case
  std::vector<std::string> unknown;  // the last check's unknown words, in order
};

Speller& Sp() {
  static Speller speller;
  return speller;
}

std::string Lower(std::string w) {
  for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return w;
}

// The words of text[0, length) that the list does not hold; a word is a
// run of letters and apostrophes.
std::vector<std::string> UnknownWords(const char* text, size_t length) {
  std::vector<std::string> out;
  std::string word;
  auto flush = [&]() {
    while (!word.empty() && word.back() == '\'') word.pop_back();
    while (!word.empty() && word.front() == '\'') word.erase(0, 1);
    if (!word.empty() && Sp().words.count(Lower(word)) == 0) out.push_back(word);
    word.clear();
  };
  for (size_t i = 0; text != nullptr && i < length && text[i] != 0; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (std::isalpha(c) || c == '\'' || c >= 0x80) {
      word += static_cast<char>(c);
    } else {
      flush();
    }
  }
  flush();
  return out;
}

QelWord SpellRecord(const QelWord* args, uint32_t nargs) { return Record<SVC_SPELL>(args, nargs); }

// 0 (request): the words from the word start on are looked up; state 6
// tells the tool that nothing is to be checked.
QelWord SpellCheck(const QelWord* args, uint32_t nargs) {
  Record<SVC_SPELL>(args, nargs);
  auto* r = reinterpret_cast<QelkeeperSpellRequest*>(args[0]);
  if (r == nullptr) return 0;
  const char* text = r->wholeText;
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  const size_t from = r->wordStart > 0 && static_cast<size_t>(r->wordStart) < length ? r->wordStart : 0;
  r->state = UnknownWords(text != nullptr ? text + from : nullptr, length - from).empty() ? uint32_t{QELKEEPER_SPELL_NOTHING} : 0u;
  return 0;
}

// 2 (request): the service owns the request from now on: the unknown words
// of the text from the word are kept for QelkeeperSpellUnknown, and the
// request with its texts is freed.
QelWord SpellContinue(const QelWord* args, uint32_t nargs) {
  Record<SVC_SPELL>(args, nargs);
  auto* r = reinterpret_cast<QelkeeperSpellRequest*>(args[0]);
  if (r == nullptr) return 0;
  Sp().unknown = UnknownWords(r->fromWord, r->fromWord != nullptr ? std::strlen(r->fromWord) : 0);
  if (r->fromWord != nullptr) Mem_Free2(r->fromWord);
  if (r->wholeText != nullptr) Mem_Free2(r->wholeText);
  Mem_Free2(r);
  return 0;
}

// 17: the control has nothing to check.
QelWord SpellEmpty(const QelWord* args, uint32_t nargs) {
  Record<SVC_SPELL>(args, nargs);
  Sp().unknown.clear();
  return 0;
}

const char* const kWords[] = {
    "a",    "about", "after", "again", "all",   "an",    "and",   "are",   "as",    "at",   "be",    "but",
    "by",   "can",   "day",   "do",    "for",   "from",  "go",    "good",  "have",  "he",   "her",   "here",
    "him",  "his",   "how",   "i",     "if",    "in",    "is",    "it",    "its",   "just", "know",  "like",
    "mail", "me",    "more",  "my",    "new",   "no",    "not",   "now",   "of",    "on",   "one",   "or",
    "our",  "out",   "rain",  "rains", "say",   "see",   "she",   "so",    "some",  "sun",  "that",  "the",
    "their", "them", "then",  "there", "they",  "this",  "time",  "to",    "today", "tomorrow", "up", "us",
    "was",  "we",    "were",  "what",  "when",  "which", "who",   "will",  "with",  "would", "yes",  "you",
    "your",
};

const MessageRow kEmbedRows[] = {
    {0, SendEmbedded},
    {1, Record<SVC_EMBEDDATA>},
    {3, Record<SVC_EMBEDDATA>},
    {4, Record<SVC_EMBEDDATA>},
};
const MessageRow kSpellRows[] = {
    {0, SpellCheck},
    {2, SpellContinue},
    {12, SpellRecord},
    {14, SpellRecord},
    {16, SpellRecord},
    {17, SpellEmpty},
    {18, SpellRecord},
};

}  // namespace

QelWord EmbedDataHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  g_msg = static_cast<uint16_t>(msg);
  return Dispatch(kEmbedRows, sizeof kEmbedRows / sizeof kEmbedRows[0], msg, result, nargs, args);
}

QelWord SpellHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  g_msg = static_cast<uint16_t>(msg);
  return Dispatch(kSpellRows, sizeof kSpellRows / sizeof kSpellRows[0], msg, result, nargs, args);
}

void SpellReset() {
  Sp() = Speller();
  for (const char* w : kWords) Sp().words.insert(w);
}

void RecordCall(int16_t service, uint16_t msg, const QelWord* args, uint32_t nargs) {
  QelkeeperCall call = {};
  call.service = service;
  call.msg = msg;
  for (uint32_t i = 0; i < 4 && i < nargs && args != nullptr; ++i) call.args[i] = args[i];
  Calls().push_back(call);
}

}  // namespace qelkeeper

uint32_t QelkeeperCallCount(void) { return static_cast<uint32_t>(qelkeeper::Calls().size()); }

uint32_t QelkeeperGetCall(uint32_t index, QelkeeperCall* out) {
  if (out == nullptr || index >= qelkeeper::Calls().size()) return 0;
  *out = qelkeeper::Calls()[index];
  return 1;
}

void QelkeeperClearCalls(void) { qelkeeper::Calls().clear(); }

void QelkeeperAddSpellWord(const char* word) {
  if (word != nullptr && *word != 0) qelkeeper::Sp().words.insert(qelkeeper::Lower(word));
}

uint32_t QelkeeperSpellUnknown(uint32_t index, char* out, uint32_t size) {
  const auto& unknown = qelkeeper::Sp().unknown;
  if (index >= unknown.size()) return 0;
  if (out != nullptr && size != 0) {
    const size_t n = unknown[index].size() < size - 1 ? unknown[index].size() : size - 1;
    std::memcpy(out, unknown[index].data(), n);
    out[n] = 0;
  }
  return 1;
}
