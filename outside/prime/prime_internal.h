// What the parts of the Qelprime stand-in share.
#pragma once

#include <cstdint>

#include "qel/core_types.h"

namespace qelprime {

void RecordCall(int16_t service, uint16_t msg, uint32_t nargs, const QelWord* args);
// The form and variable service (SVC_FORMS).
QelWord FormsHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
void FormsReset();
// SVC_FORMS 12: a new copy of text converted for quoting (quote_text.cpp).
char* ConvertQuotedText(const char* text, uint32_t flag);
// SVC_KEYSTORE 20, 22 and 23: keyed values (keyed_values.cpp).
QelWord KeyedValueMessage(uint32_t msg, uint32_t nargs, const QelWord* args);
// The session service (SVC_SESSION).
QelWord SessionHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
// Back to the default answers, then those of QEL_SESSION_ANSWERS.
void SessionReset();
// Drops the texts of message 25 not yet shown (the tool ends).
void SessionStop();
// The object-text service (SVC_OBJTEXT) 5 and 7 (objtext_service.cpp).
QelWord ObjTextHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
// Frees the records not released.
void ObjTextReset();

}  // namespace qelprime
