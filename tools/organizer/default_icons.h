// The organizer's default icons (open folder, closed folder, item, the
// icons of mail items read and unread, favourite place) as picture records: 19 x 16 GIF pictures with a
// transparent colour, behind the 40-byte header of a picture record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace org {

struct DefaultIcon {
  uint32_t gid;       // the record the icon is kept under
  const char* name;
};

// The icons and their records: open folder 0x1000FA3, closed folder
// 0x1000FA4, item 0x1000FA5, the eight icons of mail items (1-1-25395 to
// 1-1-25400, 1-1-25403, 1-1-25657), and last the favourite place
// 0x1000FA6.
const std::vector<DefaultIcon>& DefaultIcons();
// The record whose value names the favourite places' icon (0x1400006C).
constexpr uint32_t kGidFavoriteIconValue = 0x1400006C;

// The GIF picture of icon i, and the picture record around it.
std::vector<uint8_t> DefaultIconGif(size_t i);
std::vector<uint8_t> DefaultIconRecord(size_t i);

}  // namespace org
