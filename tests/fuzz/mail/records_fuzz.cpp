// Stored and host records the mail tool reads as outside input, from
// arbitrary bytes: the previous version's offline mail records, posting
// header lines, the automatic-session schedule, and packed address-book
// persons and groups (each packed again must read back the same).
//   byte 0 (modulo 4): which record; the rest its bytes
#include <cstring>
#include <string>
#include <vector>

#include "mail_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // An exact copy, so that a read past the end is seen.
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const auto length = static_cast<uint32_t>(bytes.size());
  switch (data[0] % 4) {
    case 0:
      mail::MailFree(mail::ParseOldRecord(bytes.data(), length));
      break;
    case 1: {
      const char* header = reinterpret_cast<const char*>(bytes.data());
      for (const char* label : {"Newsgroups:", "Subject:", "From:", "Date:"}) {
        for (size_t max : {size_t{79}, size_t{255}}) {
          if (mail::HeaderValue(header, length, label, ',', max).size() > max) __builtin_trap();
        }
      }
      break;
    }
    case 2:
      for (uint32_t minute = 0; minute < 24 * 60; minute += 7) {
        mail::ScheduleDue(bytes.data(), length, minute % 8, minute / 60, minute % 60);
      }
      break;
    default: {
      mail::AddressPerson person;
      if (mail::UnpackPerson(bytes.data(), length, &person)) {
        const std::vector<uint8_t> again = mail::PackPerson(person);
        mail::AddressPerson back;
        if (!mail::UnpackPerson(again.data(), static_cast<uint32_t>(again.size()), &back) ||
            back.address != person.address) {
          __builtin_trap();
        }
      }
      std::string name, addresses;
      if (mail::UnpackGroup(bytes.data(), length, &name, &addresses)) {
        const std::vector<uint8_t> again = mail::PackGroup(name, addresses);
        std::string name2, addresses2;
        if (!mail::UnpackGroup(again.data(), static_cast<uint32_t>(again.size()), &name2, &addresses2) ||
            name2 != name || addresses2 != addresses) {
          __builtin_trap();
        }
      }
      break;
    }
  }
  return 0;
}
