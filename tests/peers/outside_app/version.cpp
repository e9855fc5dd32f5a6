// The outside application's version resource: 4.0.1234.5, in the section
// where the client's window library reads a program's version.
#include "plat/resources.h"

namespace {

constexpr QelVersionDesc kVersionDesc = {
    {4, 0, 1234, 5}, {4, 0, 1234, 5}, VFT_APP,
    {{"CompanyName", "Outside Games"}, {"FileDescription", "An outside application"}, {"FileVersion", "4.0.1234.5"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);
QEL_PROGRAM_VERSION(kVersion);

}  // namespace
