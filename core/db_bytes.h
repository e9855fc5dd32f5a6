// The database's file records use the shared little-endian reader and
// writer. Included by path from this folder, so that code reading the store
// format with only core/ on its include path (the set-up library) finds it.
#pragma once

#include "include/qel/byte_io.h"

namespace qelcore::db {

using qel::ByteReader;
using qel::ByteWriter;

}  // namespace qelcore::db
