// Item paths: names from a root joined with "\", the root written "$" (the
// global file), "%" (Temporary), "#path*" (an open user file) or nothing
// (the current screen name's Stashery).
#include <cstring>
#include <string>
#include <vector>

#include "items.h"
#include "qel/mem.h"
#include "windows.h"

namespace org {

namespace {

// The child whose name equals the component (case-blind), loading children
// on demand; null when none.
Item* ChildNamed(Item* parent, const char* component, size_t length) {
  while (length > 0 && component[length - 1] == ' ') --length;
  if (length == 0 || length >= kNameSize) return nullptr;
  char wanted[kNameSize];
  std::memcpy(wanted, component, length);
  wanted[length] = 0;
  for (Item* c = FirstChild(parent); c != nullptr; c = c->next) {
    if (lstrcmpi(c->name, wanted) == 0) return c;
  }
  return nullptr;
}

}  // namespace

Item* ResolvePath(Item* base, const char* text) {
  if (text == nullptr) return CurrentRoot();
  Item* start = nullptr;
  const char* rest = text;
  switch (text[0]) {
    case '\\':
      start = CurrentRoot();
      break;
    case '%':
      start = TemporaryRoot();
      rest = text + 1;
      break;
    case '$':
      start = GlobalRoot();
      rest = text + 1;
      break;
    case '#': {
      const char* star = std::strchr(text + 1, '*');
      if (star == nullptr) return nullptr;
      start = UserFileRoot(text + 1, static_cast<size_t>(star - text - 1));
      rest = star + 1;
      break;
    }
    default:
      start = base != nullptr ? base : CurrentRoot();
      break;
  }
  if (start == nullptr) return nullptr;
  while (*rest == '\\') ++rest;
  Item* item = start;
  while (*rest != 0) {
    const char* end = std::strchr(rest, '\\');
    size_t length = end != nullptr ? static_cast<size_t>(end - rest) : std::strlen(rest);
    item = ChildNamed(item, rest, length);
    if (item == nullptr) return nullptr;
    rest += length;
    if (*rest == '\\') ++rest;
  }
  return item;
}

char* PathOf(Item* item) {
  if (item == nullptr || item == CurrentRoot()) return nullptr;
  std::vector<const Item*> chain;
  for (const Item* n = item; n != nullptr; n = n->parent) chain.push_back(n);
  const Item* top = chain.back();
  std::string text;
  if (top == GlobalRoot()) {
    text = "$";
  } else if (top == TemporaryRoot()) {
    text = "%";
  } else if (const char* file = UserFilePathOf(top)) {
    text = std::string("#") + file + "*";
  } else if (top != CurrentRoot()) {
    return nullptr;  // an item outside the organizer's trees has no path
  }
  bool first = text.empty();
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    if (!first) text += "\\";
    text += (*it)->name;
    first = false;
  }
  char* out = static_cast<char*>(Mem_StdAlloc2(text.size() + 1, 0));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace org
