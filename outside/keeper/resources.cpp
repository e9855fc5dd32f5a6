// Qelkeeper's resources: its identification record and its version.
#include "plat/resources.h"

namespace {

// Builds the module's resources as compile-time tables, which the closing macro takes together:
// the tool record, found by name, the version block and the numbered strings.
constexpr auto kToolInfo = QelToolInfo(4, QEL_KIND_TOOL, 0, "Qelkeeper");
constexpr QelVersionDesc kVersionDesc = {
    {1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora file and transfer services"}, {"FileVersion", "1.0.0.1"},
     {"InternalName", "Qelkeeper"}}};
// Makes kVersion from the description, so it must stand before kResources, which refers to it.
QEL_VERSION_BYTES(kVersion, kVersionDesc);

constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

constexpr QelStringEntry kStrings[] = {
    {1, "Qelkeeper"},
    {2, "All Files (*.*)"},
};

}  // namespace

QEL_MODULE_RESOURCES(kResources, kStrings);
