// The order in which the core's later parts start at process attach and stop
// in EndSubs. Each part adds its row here as it joins the library.
#include "core_internal.h"
#include "qel/atoms.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/packed_dib.h"
#include "qel/trace.h"
#include "qel/update.h"

namespace qelcore {

namespace {
const AttachStep kAttach[] = {
    {"none", [] {}},
    {"memory manager", [] { MemStart(); }},
    {"message subsystem", [] { InitMsgSubs(GetGlobalEnv()); }},
    {"atom-stream engine", [] { if (AtomizerInit() != 0) FatalMsg("The atom-stream engine did not start."); }},
    {"tool loader", [] { LoaderRegisterLib(CoreInstance(), nullptr); }},
    {"update scripts", [] { UpdateInstall(); }},
};
const AttachStep kEnd[] = {
    {"none", [] {}},
    {"DIB draw cache", [] { DibDrawCacheRelease(); }},
    {"atom-stream engine", [] { AtomizerEnd(); }},
};
}  // namespace

std::span<const AttachStep> AttachSteps() { return kAttach; }
std::span<const AttachStep> EndSteps() { return kEnd; }

}  // namespace qelcore
