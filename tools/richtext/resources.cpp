// Qeltext's resources: its identification (tool 75), its version, the
// cursors of drags over a view and its strings.
#include "drag_cursor_art.h"
#include "plat/resources.h"
#include "exchange_strings.h"
#include "rich_string_rows.h"
#include "rich_strings.h"

namespace {

// Builds the module's resource and string tables at compile time and hands both to
// QEL_MODULE_RESOURCES at the end, so that a new cursor or string has to be entered in these
// tables to be found.
constexpr auto kToolInfo = QelToolInfo(75, QEL_KIND_TOOL, 0, "Qeltext");
constexpr QelVersionDesc kVersionDesc = {
    {1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora rich-text tool"}, {"FileVersion", "1.0.0.1"},
     {"InternalName", "Qeltext"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);

constexpr auto kMoveImage = rich_cursors::Image(rich_cursors::kMoveArt, 0, 0);
constexpr auto kCopyImage = rich_cursors::Image(rich_cursors::kCopyArt, 0, 0);
// A cursor group refers to its image by resource id, so the 1 and 2 here must match the ids given
// to kMoveImage and kCopyImage in kResources.
constexpr auto kMoveGroup = rich_cursors::Group(1);
constexpr auto kCopyGroup = rich_cursors::Group(2);

constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
    QelResource(QEL_RT_CURSOR, 1, kMoveImage),
    QelResource(QEL_RT_CURSOR, 2, kCopyImage),
    QelNamedResource(QEL_RT_GROUP_CURSOR, "movecur", kMoveGroup),
    QelNamedResource(QEL_RT_GROUP_CURSOR, "copycur", kCopyGroup),
};

// Turns the rows of both string lists into entries of one array.
#define RICH_STRING_ROW(id, text) {id, text},
constexpr QelStringEntry kStrings[] = {RICH_STRING_ROWS(RICH_STRING_ROW) RICH_EXCHANGE_STRING_ROWS(RICH_STRING_ROW)};
#undef RICH_STRING_ROW

}  // namespace

QEL_MODULE_RESOURCES(kResources, kStrings);
