// Qelscript's resources: its identification record and its version.
#include "plat/resources.h"

namespace {

// Builds the module's constant resource data: a tool identification record found under
// QELTOOLINFO, a version block and a table with string 1; the closing macro then takes both
// tables, so an entry counts only once listed there.
constexpr auto kToolInfo = QelToolInfo(5, QEL_KIND_TOOL, 0, "Qelscript");
constexpr QelVersionDesc kVersionDesc = {
    {1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora connection scripts"}, {"FileVersion", "1.0.0.1"},
     {"InternalName", "Qelscript"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);

constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

constexpr QelStringEntry kStrings[] = {
    {1, "Qelscript"},
};

}  // namespace

QEL_MODULE_RESOURCES(kResources, kStrings);
