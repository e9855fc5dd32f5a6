// Qelguard's resources: its identification record, version and strings.
#include "plat/resources.h"

namespace {

// The number 101 is also QELGUARD_TOOL_ID in qelguard.h, so the two must change together.
constexpr auto kToolInfo = QelToolInfo(101, QEL_KIND_TOOL, 0, "Qelguard");
constexpr QelVersionDesc kVersionDesc = {
    {4, 0, 0, 1}, {4, 0, 0, 1}, VFT_DLL,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora security tool"}, {"FileVersion", "4.0.0.1"},
     {"InternalName", "Qelguard"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);

constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

// The ids match the IDS_SEC_ constants in qelguard.h. GuardReport formats 27001, 27003 and 27004
// with the operation and the two halves of the code, so these must keep %s, %d, %d in that order;
// 27002 has no placeholders.
constexpr QelStringEntry kStrings[] = {
    {27001, "Qelora could not process your request.<m>ST Handshake error %s: %d %d"},
    {27002, "Qelora could not process your request.<m>Security tool timeout."},
    {27003, "Qelora could not secure the connection: the host's certificate has expired.<m>ST Handshake error "
            "%s: %d %d"},
    {27004, "Qelora could not secure the connection: the host's certificate is not yet valid.<m>ST Handshake "
            "error %s: %d %d"},
};

}  // namespace

QEL_MODULE_RESOURCES(kResources, kStrings);
