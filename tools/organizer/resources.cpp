// Qelcab's resources: its identification record, its version and its
// string table.
#include "org_strings.h"
#include "plat/resources.h"

namespace {

constexpr auto kToolInfo = QelToolInfo(70, QEL_KIND_TOOL, 0, "Qelcab");
constexpr QelVersionDesc kVersionDesc = {
    {4, 0, 0, 1}, {4, 0, 0, 1}, VFT_DLL,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora organizer"}, {"FileVersion", "4.0.0.1"},
     {"InternalName", "Qelcab"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);

constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

}  // namespace

QEL_MODULE_RESOURCES(kResources, org::kOrgStrings);
