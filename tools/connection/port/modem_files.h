// The modem driver's files in the application's MODEMS folder, read and
// written by the driver itself (not through the system's profile calls):
//
//   MODEMS.DAT   the modem database: one section per model, named by its
//                bare model name, and the section "DEFAULT"
//   MDMCSTM.DAT  the custom profile: the sections actually dialled with
//   USER.MDM     a command file an outside set-up program may leave
//                ([Commands] Setup=...)
//
// These are texts of lines ending "\r\n": "[name]" headers, "key=value"
// entries (blanks around '=' allowed), ';' comment lines. Section and key
// names are found case-blind. Values use caret notation for control
// characters ("^M" is a carriage return) and '~' for a half-second pause.
// A file longer than PROFILE_FILE_MAX bytes reads as missing.
//
// Also the detection data files (ATMODEM.DAT ...): a scrambled decision tree
// (see DetectFile below).
#pragma once

#include <cstdint>
#include <string>

#include "qel/core_types.h"

namespace qelport {

#define MODEMS_DATABASE "MODEMS\\MODEMS.DAT"
#define MODEMS_CUSTOM "MODEMS\\MDMCSTM.DAT"
#define MODEMS_USER "MODEMS\\USER.MDM"
// Texts of device names (the tool's strings 29013, 29014 and 29010 hold them).
#define MODEM_NAME_PREFIX "Modem: "
#define MODEM_NAME_PORT " on COM"
#define MODEM_STANDARD_MODEL "Standard (Hayes Compatible)"

enum : uint32_t { PROFILE_FILE_MAX = 65534 };

// The whole file (a name relative to the application folder, or absolute);
// false when it is missing, unreadable or too long.
bool ProfileLoad(const char* file, std::string* text);
// Writes the whole file (made when missing); false on failure.
bool ProfileStore(const char* file, const std::string& text);

// False for a name that would change the file's layout when written as a
// header: empty, or holding '[', ']', CR or LF.
bool ProfileNameAllowed(const char* name);
// The body of the section: [*begin, *end) of text.
bool ProfileFindSection(const std::string& text, const char* section, size_t* begin, size_t* end);
// The key within a body: where the key begins and where its value lies.
bool ProfileFindKey(const std::string& text, size_t begin, size_t end, const char* key, size_t* keyAt,
                    size_t* valueAt, size_t* valueEnd);

// The key's value in the section, else in the section "Default", else
// empty; at most size - 1 characters and a NUL. The length copied.
uint32_t ProfileRead(const char* file, const char* section, const char* key, char* buffer, uint32_t size);
// The same, with def when the value is empty.
uint32_t ProfileReadDefault(const char* file, const char* section, const char* key, const char* def, char* buffer,
                            uint32_t size);
bool ProfileSectionExists(const char* file, const char* section);
// Writes one key into the section (the section made at the end when
// missing).
bool ProfileWriteKey(const char* file, const char* section, const char* key, const char* value);
// Replaces the section's body, or appends the section with it.
bool ProfileWriteBody(const char* file, const char* section, const std::string& body);
// Removes the section and its body.
bool ProfileDeleteSection(const char* file, const char* section);
// Copies the model's section of the modem database into the custom
// profile: the default section's body, then the model's own keys over it
// (or, without a default section, the model's body alone).
bool ProfileCopyModel(const char* model);

// The model name inside a device name ("Modem: <model> on COMn").
std::string BareModelName(const char* name);
// The set-up string of the device's model with the speaker command (still
// in caret notation).
std::string SetupString(const char* deviceName, uint16_t speaker);
// "^M" -> 13 and so on; in place (the text only gets shorter).
void CaretConvert(char* text);
std::string CaretConverted(const std::string& text);

// ---- detection files ----------------------------------------------------------

// The key every detection file is scrambled with (whole little-endian
// words XORed with it). It only keeps the files from being read or edited
// by accident; it protects nothing.
enum : uint32_t { DETECT_SCRAMBLE_KEY = 0x6D51C3A7u };

// One node of a decision tree.
struct DetectNode {
  char* expected;  // text to find in the modem's answer; none matches anything
  char* command;   // sent when the node matches and has no result
  uint16_t value;  // kept, not used
  char* result;    // the run's result when the node matches
  DetectNode* sibling;
  DetectNode* child;
  uint16_t hasSibling;
  uint16_t hasChild;
};

struct DetectFile {
  uint32_t tickMs;     // engine tick
  uint32_t answerMs;   // wait after a command
  uint32_t silenceMs;  // wait after received data
  DetectNode* root;
};

enum DetectLoad { DETECT_LOADED, DETECT_MISSING, DETECT_UNSCRAMBLED, DETECT_DAMAGED };
// Reads the file's bytes into a tree. Trees are bounded: at most
// DETECT_MAX_NODES nodes and DETECT_MAX_DEPTH levels; a frame must lie
// within the file.
enum : uint32_t { DETECT_MAX_NODES = 4096, DETECT_MAX_DEPTH = 64 };
DetectLoad DetectParse(const uint8_t* bytes, uint32_t length, DetectFile* out);
DetectLoad DetectLoadFile(const char* file, DetectFile* out);
void DetectFree(DetectFile* file);

}  // namespace qelport
