// Every fuzz target of the image libraries runs under a memory limit: an
// input that makes a decoder or reader hold more than this (a header that
// promises a huge picture its data cannot back) fails the run as a finding
// instead of passing slowly. A limit given on the command line wins.
#include <cstring>
#include <vector>

namespace {

const char* const kLimits[] = {"-rss_limit_mb=1024", "-malloc_limit_mb=1024"};

bool Given(int argc, char** argv, const char* flag) {
  const size_t n = std::strchr(flag, '=') - flag;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, n) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  for (const char* flag : kLimits)
    if (!Given(*argc, *argv, flag)) args.insert(args.begin() + 1, const_cast<char*>(flag));
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}
