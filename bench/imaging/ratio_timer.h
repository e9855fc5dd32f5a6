// The benchmarks' shared timing (bench/common/ratio_timer.h), under the
// name the image benchmarks and others include.
#pragma once

#include "../common/ratio_timer.h"
