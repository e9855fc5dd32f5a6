// Qelpost's resources: its identification record, the "QELTOOLREQ" record,
// its version and its texts.
#include "mail_strings.h"
#include "plat/resources.h"

namespace {

constexpr auto kToolInfo = QelToolInfo(41, QEL_KIND_TOOL, 0, "Qelpost");

// "QELTOOLREQ": a blank-padded 16-byte magic, two u16 words 1 and the u32
// tool id 15, little-endian. Nothing reads it.
constexpr unsigned char kToolReq[24] = {'Q', 'E', 'L', 'T', 'O', 'O', 'L', 'R', 'E', 'Q', ' ', ' ',
                                        ' ', ' ', ' ', ' ', 1,   0,   1,   0,   15,  0,   0,   0};

constexpr QelVersionDesc kVersionDesc = {
    {1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora mail tool"}, {"FileVersion", "1.0.0.1"},
     {"InternalName", "Qelpost"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);

constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLREQ", kToolReq),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

}  // namespace

QEL_MODULE_RESOURCES(kResources, mail::kMailStrings);
