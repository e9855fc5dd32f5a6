// Qelview's resources: its identification (tool 17), its version, its
// cursors and its strings.
#include "cursor_images.h"
#include "plat/resources.h"

namespace {

using namespace cursor_images;

constexpr auto kToolInfo = QelToolInfo(17, QEL_KIND_TOOL, 0, "Qelview");
constexpr QelVersionDesc kVersionDesc = {
    {1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora display tool"}, {"FileVersion", "1.0.0.1"},
     {"InternalName", "Qelview"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);

constexpr auto kModalImage = BuildImage(kHourglass, 16, 16);
constexpr auto kDragImage = BuildImage(kArrowPlus, 0, 0);
constexpr auto kNotImage = BuildImage(kNoEntry, 16, 16);
constexpr auto kHandImage = BuildImage(kHand, 11, 2);
constexpr auto kModalGroup = BuildGroup(1);
constexpr auto kDragGroup = BuildGroup(2);
constexpr auto kNotGroup = BuildGroup(3);
constexpr auto kHandGroup = BuildGroup(4);

constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
    QelResource(QEL_RT_CURSOR, 1, kModalImage),
    QelResource(QEL_RT_CURSOR, 2, kDragImage),
    QelResource(QEL_RT_CURSOR, 3, kNotImage),
    QelResource(QEL_RT_CURSOR, 4, kHandImage),
    QelNamedResource(QEL_RT_GROUP_CURSOR, "MODAL_CURSOR", kModalGroup),
    QelNamedResource(QEL_RT_GROUP_CURSOR, "DRAGCUR", kDragGroup),
    QelNamedResource(QEL_RT_GROUP_CURSOR, "NOTCUR", kNotGroup),
    QelResource(QEL_RT_GROUP_CURSOR, 104, kHandGroup),
};

constexpr QelStringEntry kStrings[] = {
    {25085, "Untitled"},
    {25086, "An error has occurred.  If you receive this message repeatedly, please exit and close Qel, then restart "
            "the Qel program.<m>Attempt to create control in an unrendered window.  "},
    {25090, "\"%s\" has changed.  Do you want to save it?<c>"},
    {25091, "This feature is not available when you are signed on using the Guest feature.<c>"},
    {25092, "Drop"},
    {25094, "Do you want to add this window to Favorite Places?"},
    {25100, "Qelora"},
};

}  // namespace

QEL_MODULE_RESOURCES(kResources, kStrings);
