// The database's file records use the shared little-endian reader and
// writer.
#pragma once

#include "qel/byte_io.h"

namespace qelcore::db {

using qel::ByteReader;
using qel::ByteWriter;

}  // namespace qelcore::db
