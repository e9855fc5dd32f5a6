// Qelpost's resources: its identification record, the "QELTOOLREQ" record,
// its version and its texts.
#include "mail_strings.h"
#include "plat/dialog_template.h"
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

// "ConvDlg": shown while the previous version's offline mail is copied.
const QelDialogItemTemplate kConvertItems[] = {
    QelDlgText("Please wait while your Offbox is copied from your previous version of Qelora.\n\nThis process "
               "will take a few moments.",
               100, 10, 10, 200, 40),
};
const QelDialogTemplate kConvertDialog =
    QelDialogOf("Qelora", 0, 0, 220, 60, kConvertItems, WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME);

const QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLREQ", kToolReq),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
    QelNamedResource(QEL_RT_DIALOG, "ConvDlg", kConvertDialog),
};

}  // namespace

QEL_MODULE_RESOURCES(kResources, mail::kMailStrings);
