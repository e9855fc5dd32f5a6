// What the headless operator logged, in the forms the tests compare: the
// texts of the boxes shown, "title|text" lines, or one text of such lines.
// Entries are read afresh each call; the log itself is the platform's.
#pragma once

#include <string>
#include <vector>

#include "plat/operator.h"

// Every logged entry of that kind (a QelUiKind), or of any kind for -1.
inline std::vector<QelUiLogEntry> OperatorLogEntries(int kind = -1) {
  std::vector<QelUiLogEntry> out;
  for (int i = 0; i < QelOperatorLogCount(); ++i) {
    QelUiLogEntry e{};
    if (QelOperatorLogEntry(i, &e) && (kind < 0 || e.kind == kind)) out.push_back(e);
  }
  return out;
}

// The texts of the logged entries of that kind (any kind for -1).
inline std::vector<std::string> OperatorLogTexts(int kind = -1) {
  std::vector<std::string> out;
  for (const QelUiLogEntry& e : OperatorLogEntries(kind)) out.emplace_back(e.text != nullptr ? e.text : "");
  return out;
}

// "title|text" of each logged entry.
inline std::vector<std::string> OperatorLogLines() {
  std::vector<std::string> out;
  for (const QelUiLogEntry& e : OperatorLogEntries()) {
    out.push_back(std::string(e.title != nullptr ? e.title : "") + "|" + (e.text != nullptr ? e.text : ""));
  }
  return out;
}

// The same lines as one text, each ended by a line feed.
inline std::string OperatorLogText() {
  std::string all;
  for (const std::string& line : OperatorLogLines()) all += line + "\n";
  return all;
}

// How many logged entries have part in their text.
inline int OperatorLogCountContaining(const std::string& part) {
  int n = 0;
  for (const std::string& text : OperatorLogTexts()) n += text.find(part) != std::string::npos ? 1 : 0;
  return n;
}
