// What the parts of the Qelkeeper stand-in share: each service is one
// handler over a table of messages.
#pragma once

#include <cstdint>

#include "qel/core_types.h"

namespace qelkeeper {

// A message a service answers: its handler gets the argument words (words
// past the end read 0) and returns the answer; the message is claimed.
typedef QelWord (*MessageFn)(const QelWord* args, uint32_t nargs);
struct MessageRow {
  uint16_t msg;
  MessageFn fn;
};
// Runs the row of msg, claiming it; a message without a row passes.
QelWord Dispatch(const MessageRow* rows, uint32_t count, uint32_t msg, uint32_t* result, uint32_t nargs,
                 const QelWord* args);

QelWord FileServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
void FileServiceReset();
// SVC_FILE 73 and 74, the file lists of forms (file_lists.cpp).
QelWord FileListGet(const QelWord* args, uint32_t nargs);
QelWord FileListSet(const QelWord* args, uint32_t nargs);
void FileListsReset();
QelWord XferServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QelWord KeystoreServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
void KeystoreServiceReset();
QelWord XferAtomHandler(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args);
void XferServiceReset();
// The embedded-data and spelling services (recorded_services.cpp).
QelWord EmbedDataHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QelWord SpellHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);

}  // namespace qelkeeper
